/*
 * Walks the nested atoms of a QuickTime or MP4 header held in memory, and reads or rewrites the
 * display matrix of its video tracks. Header parsing is the base: the flat walks step from one
 * atom to the next with it, the path lookup repeats such a walk one level deeper per step, and the
 * rotation functions use both to reach a track's tkhd. Everything works on spans over the caller's
 * bytes, so offsets are relative to the span being searched and a rotation is written in place.
 * Malformed input ends in an empty result.
 */
#include "platform/movie/mov_atoms.h"

#include <limits>
#include <utility>

namespace velvane::platform::mov {

namespace {

constexpr std::uint32_t kMoov = fourcc("moov");
constexpr std::uint32_t kTrak = fourcc("trak");
constexpr std::uint32_t kTkhd = fourcc("tkhd");
constexpr std::uint32_t kMdia = fourcc("mdia");
constexpr std::uint32_t kHdlr = fourcc("hdlr");
constexpr std::uint32_t kVide = fourcc("vide");

// The moov atom at the start of `range`, when it lies wholly inside it.
std::optional<Atom> moovAtStart(std::span<const std::uint8_t> range) {
    // readHeader does not compare a stated size with the range, so an atom cut short is refused
    // here. A size field of 0 takes the whole range and so fits.
    const auto atom = readHeader(range, 0, range.size());
    if (!atom || atom->type != kMoov || atom->size > range.size()) return std::nullopt;
    return atom;
}

bool isVideoTrack(std::span<const std::uint8_t> trak) { return handlerOf(trak) == kVide; }

// Byte offset of the matrix inside a tkhd payload, by version; nullopt when the payload is short.
std::optional<std::size_t> matrixOffset(std::span<const std::uint8_t> tkhd) {
    if (tkhd.empty()) return std::nullopt;
    // Version 1 stores creation time, modification time and duration in 64 bits instead of 32,
    // which moves the matrix 3 x 4 = 12 bytes further, from 40 to 52. Any other version is read
    // with the short layout, which needs 40 + 36 + 8 = 84 bytes.
    const std::size_t offset = tkhd[0] == 1 ? 52 : 40;
    // The matrix is followed by the 16.16 track width and height.
    if (tkhd.size() < offset + 36 + 8) return std::nullopt;
    return offset;
}

}  // namespace

// Big-endian, with no bounds check: the caller must know that at + 4 bytes exist. Each byte is
// widened before the shift, since a plain int would run into its sign bit at 24.
std::uint32_t read32(std::span<const std::uint8_t> data, std::size_t at) {
    return (static_cast<std::uint32_t>(data[at]) << 24) | (static_cast<std::uint32_t>(data[at + 1]) << 16) |
           (static_cast<std::uint32_t>(data[at + 2]) << 8) | static_cast<std::uint32_t>(data[at + 3]);
}

std::uint64_t read64(std::span<const std::uint8_t> data, std::size_t at) {
    return (static_cast<std::uint64_t>(read32(data, at)) << 32) | read32(data, at + 4);
}

void write32(std::span<std::uint8_t> data, std::size_t at, std::uint32_t value) {
    data[at] = static_cast<std::uint8_t>(value >> 24);
    data[at + 1] = static_cast<std::uint8_t>(value >> 16);
    data[at + 2] = static_cast<std::uint8_t>(value >> 8);
    data[at + 3] = static_cast<std::uint8_t>(value);
}

void write64(std::span<std::uint8_t> data, std::size_t at, std::uint64_t value) {
    write32(data, at, static_cast<std::uint32_t>(value >> 32));
    write32(data, at + 4, static_cast<std::uint32_t>(value));
}

// `header` begins at the atom itself, while `offset` and `rangeEnd` are positions in the enclosing
// range. The returned size may still reach past rangeEnd; callers check that.
std::optional<Atom> readHeader(std::span<const std::uint8_t> header, std::uint64_t offset, std::uint64_t rangeEnd) {
    // The order matters: offset > rangeEnd is ruled out before the unsigned subtraction, which
    // would otherwise wrap to a huge value.
    if (offset > rangeEnd || header.size() < 8 || rangeEnd - offset < 8) return std::nullopt;
    Atom atom;
    atom.offset = offset;
    atom.type = read32(header, 4);
    const std::uint32_t size32 = read32(header, 0);
    // A 32-bit size of 1 means that the real size follows the type as 64 bits, making the header
    // 16 bytes; 0 means that the atom runs to the end of the range.
    if (size32 == 1) {
        if (header.size() < 16 || rangeEnd - offset < 16) return std::nullopt;
        atom.headerSize = 16;
        atom.size = read64(header, 8);
    } else if (size32 == 0) {
        atom.headerSize = 8;
        atom.size = rangeEnd - offset;
    } else {
        atom.headerSize = 8;
        atom.size = size32;
    }
    // The size counts the header, so a value such as 4 is invalid. This also makes the walks below
    // advance by at least 8 bytes per atom, so they end.
    if (atom.size < atom.headerSize) return std::nullopt;
    return atom;
}

bool plausibleType(std::uint32_t type) {
    for (int shift = 0; shift < 32; shift += 8) {
        const auto byte = static_cast<std::uint8_t>(type >> shift);
        if ((byte < 0x20 || byte > 0x7e) && byte != 0xa9) return false;
    }
    return true;
}

AtomList readAtoms(std::span<const std::uint8_t> data) {
    AtomList list;
    std::uint64_t offset = 0;
    while (offset < data.size()) {
        const auto atom = readHeader(data.subspan(offset), offset, data.size());
        // Compared with the bytes left rather than as offset + size, which a large 64-bit size
        // could overflow. The atoms already read stay in the list, and one to seven stray bytes at
        // the end also count as incomplete.
        if (!atom || atom->size > data.size() - offset) {
            list.complete = false;
            break;
        }
        list.atoms.push_back(*atom);
        offset = atom->end();
    }
    return list;
}

// Returns the first match, so damage behind it goes unnoticed, while damage before it hides it.
std::optional<Atom> findAtom(std::span<const std::uint8_t> range, std::uint32_t type) {
    // Walks the headers without keeping them: a range of many tiny atoms costs no memory.
    std::uint64_t offset = 0;
    while (offset < range.size()) {
        const auto atom = readHeader(range.subspan(offset), offset, range.size());
        if (!atom || atom->size > range.size() - offset) return std::nullopt;
        if (atom->type == type) return atom;
        offset = atom->end();
    }
    return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> descend(std::span<const std::uint8_t> payload,
                                                     std::initializer_list<std::uint32_t> path) {
    for (std::uint32_t type : path) {
        const auto child = findAtom(payload, type);
        if (!child) return std::nullopt;
        // The child's offset is relative to the current payload, so the span must narrow at each
        // step. An empty path returns the payload unchanged.
        payload = payloadOf(payload, *child);
    }
    return payload;
}

// 0 stands for a missing or short hdlr, so such a track does not count as video.
std::uint32_t handlerOf(std::span<const std::uint8_t> trak) {
    const auto hdlr = descend(trak, {kMdia, kHdlr});
    // version and flags, component type, then the handler (component subtype)
    return hdlr && hdlr->size() >= 12 ? read32(*hdlr, 8) : 0;
}

std::optional<std::array<std::int32_t, 9>> rotationMatrix(int degrees, std::uint32_t width, std::uint32_t height) {
    constexpr std::int32_t one = 1 << 16;  // 1.0 in 16.16
    constexpr std::int32_t w = 1 << 30;    // 1.0 in 2.30
    // 2147483647 >> 16 = 32767, the largest side that stays positive as signed 16.16.
    constexpr std::uint32_t maxSide = std::numeric_limits<std::int32_t>::max() >> 16;
    if (width > maxSide || height > maxSide) return std::nullopt;
    const auto fixedWidth = static_cast<std::int32_t>(width << 16);
    const auto fixedHeight = static_cast<std::int32_t>(height << 16);
    // x' = a*x + c*y + tx, y' = b*x + d*y + ty; a clockwise turn keeps the picture in positive space.
    switch (degrees) {
        case 0: return std::array<std::int32_t, 9>{one, 0, 0, 0, one, 0, 0, 0, w};
        // For 1920 x 1080, x' = 1080 - y and y' = x: the top left corner (0, 0) goes to (1080, 0),
        // the top right of a 1080 x 1920 picture.
        case 90: return std::array<std::int32_t, 9>{0, one, 0, -one, 0, 0, fixedHeight, 0, w};
        case 180: return std::array<std::int32_t, 9>{-one, 0, 0, 0, -one, 0, fixedWidth, fixedHeight, w};
        case 270: return std::array<std::int32_t, 9>{0, -one, 0, one, 0, 0, 0, fixedWidth, w};
        default: return std::nullopt;
    }
}

// Returns the number of tracks changed. Only the matrix is replaced, whatever it held; the track's
// width and height keep their unrotated values.
std::optional<int> setVideoRotation(std::span<std::uint8_t> moov, int degrees) {
    const auto top = moovAtStart(moov);
    // The span must be exactly the moov atom, with nothing after it.
    if (!top || top->size != moov.size()) return std::nullopt;
    const std::span<std::uint8_t> payload = payloadOf(moov, *top);
    const AtomList children = readAtoms(payload);
    if (!children.complete) return std::nullopt;

    // Check every video track first, so a malformed one leaves the atom untouched.
    std::vector<std::pair<std::span<std::uint8_t>, std::array<std::int32_t, 9>>> changes;
    for (const Atom& child : children.atoms) {
        if (child.type != kTrak) continue;
        const std::span<std::uint8_t> trak = payloadOf(payload, child);
        if (!isVideoTrack(trak)) continue;
        const auto tkhdAtom = findAtom(trak, kTkhd);
        if (!tkhdAtom) return std::nullopt;
        const std::span<std::uint8_t> tkhd = payloadOf(trak, *tkhdAtom);
        const auto offset = matrixOffset(tkhd);
        if (!offset) return std::nullopt;
        // Drops the 16-bit fraction: 0x07800000 becomes 1920. Results up to 65535 are possible, so
        // rotationMatrix can still refuse the track.
        const std::uint32_t width = read32(tkhd, *offset + 36) >> 16;
        const std::uint32_t height = read32(tkhd, *offset + 40) >> 16;
        const auto matrix = rotationMatrix(degrees, width, height);
        if (!matrix) return std::nullopt;
        changes.emplace_back(tkhd.subspan(*offset, 36), *matrix);
    }
    // No video track is a failure, not a count of 0.
    if (changes.empty()) return std::nullopt;
    for (auto& [target, matrix] : changes) {
        // The targets alias `moov`, so this changes the caller's bytes. Negative entries go out in
        // two's complement: -65536 as 0xffff0000.
        for (std::size_t i = 0; i < matrix.size(); ++i) write32(target, i * 4, static_cast<std::uint32_t>(matrix[i]));
    }
    return static_cast<int>(changes.size());
}

// Answers for the first video track alone. Unlike setVideoRotation it accepts bytes after the moov
// atom and a child list that breaks off.
std::optional<int> videoRotation(std::span<const std::uint8_t> moov) {
    const auto top = moovAtStart(moov);
    if (!top) return std::nullopt;
    const auto payload = payloadOf(moov, *top);
    for (const Atom& child : readAtoms(payload).atoms) {
        if (child.type != kTrak) continue;
        const auto trak = payloadOf(payload, child);
        if (!isVideoTrack(trak)) continue;
        const auto tkhdAtom = findAtom(trak, kTkhd);
        if (!tkhdAtom) return std::nullopt;
        const auto tkhd = payloadOf(trak, *tkhdAtom);
        const auto offset = matrixOffset(tkhd);
        if (!offset) return std::nullopt;
        // Entries 0, 1, 3 and 4 of the nine; the one at byte 8 belongs to the projective column
        // and is not looked at.
        const auto a = static_cast<std::int32_t>(read32(tkhd, *offset));
        const auto b = static_cast<std::int32_t>(read32(tkhd, *offset + 4));
        const auto c = static_cast<std::int32_t>(read32(tkhd, *offset + 12));
        const auto d = static_cast<std::int32_t>(read32(tkhd, *offset + 16));
        constexpr std::int32_t one = 1 << 16;
        // Exact matches only, with the translation ignored: a scaled or mirrored matrix gives
        // nullopt, not the nearest turn.
        if (a == one && b == 0 && c == 0 && d == one) return 0;
        if (a == 0 && b == one && c == -one && d == 0) return 90;
        if (a == -one && b == 0 && c == 0 && d == -one) return 180;
        if (a == 0 && b == -one && c == one && d == 0) return 270;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace velvane::platform::mov
