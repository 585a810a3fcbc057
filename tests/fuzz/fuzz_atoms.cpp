// The atom reader and patcher on any bytes: walking, finding, descending, reading and setting the
// rotation. Nothing may read outside the bytes, and a refused patch leaves them as they were.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/movie/mov_atoms.h"

namespace mov = velvane::platform::mov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const mov::AtomList list = mov::readAtoms(bytes);
    std::uint64_t covered = 0;
    for (const mov::Atom& atom : list.atoms) {
        if (atom.offset != covered || atom.end() > size || atom.size < atom.headerSize) std::abort();
        covered = atom.end();
        (void)mov::payloadOf(bytes, atom);
    }
    (void)mov::findAtom(bytes, mov::fourcc("moov"));
    if (const auto trak = mov::descend(bytes, {mov::fourcc("moov"), mov::fourcc("trak")})) (void)mov::handlerOf(*trak);
    (void)mov::videoRotation(bytes);
    std::vector<std::uint8_t> copy(data, data + size);
    const int degrees = size > 0 ? (data[0] % 4) * 90 : 90;
    if (!mov::setVideoRotation(copy, degrees)) {
        if (!std::equal(copy.begin(), copy.end(), data)) std::abort();  // refused, yet changed
    } else if (mov::videoRotation(copy) != degrees) {
        std::abort();  // set, yet reads back otherwise
    }
    return 0;
}
