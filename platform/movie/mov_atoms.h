#pragma once

// The one reader and patcher of QuickTime movie atoms. Every byte it reads may come from a file cut
// off anywhere or damaged: sizes are checked against the range they sit in before anything is read.
// Finishing and recovering movies (movie_file.h) and the recording's rotation both use it. Plain C++
// on byte ranges; no files, no GStreamer.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace velvane::platform::mov {

// A four-character atom type as a big-endian number ("moov" -> 0x6d6f6f76).
constexpr std::uint32_t fourcc(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// Big-endian fields; the caller has checked that they lie inside `data`.
[[nodiscard]] std::uint32_t read32(std::span<const std::uint8_t> data, std::size_t at);
[[nodiscard]] std::uint64_t read64(std::span<const std::uint8_t> data, std::size_t at);
void write32(std::span<std::uint8_t> data, std::size_t at, std::uint32_t value);
void write64(std::span<std::uint8_t> data, std::size_t at, std::uint64_t value);

// One atom inside a byte range: offsets are relative to the start of that range.
struct Atom {
    std::uint32_t type = 0;
    std::uint64_t offset = 0;      // first byte of the header
    std::uint64_t headerSize = 0;  // 8, or 16 with a 64-bit size
    std::uint64_t size = 0;        // header included

    [[nodiscard]] std::uint64_t payloadOffset() const { return offset + headerSize; }
    [[nodiscard]] std::uint64_t payloadSize() const { return size - headerSize; }
    [[nodiscard]] std::uint64_t end() const { return offset + size; }
};

// The header at `offset` of a range that ends at `rangeEnd`, from the (up to 16) bytes found there.
// A size of 0 reaches to the end of the range. The atom may claim more than the range holds (a file
// cut off inside it): the caller decides what that means. Nullopt when the header itself is cut off
// or its size is smaller than the header.
[[nodiscard]] std::optional<Atom> readHeader(std::span<const std::uint8_t> header, std::uint64_t offset,
                                             std::uint64_t rangeEnd);

// True when each of the type's four bytes is a printable character (as every atom type a muxer
// writes is, "©" included): zeroes or noise where a header should be are no atom.
[[nodiscard]] bool plausibleType(std::uint32_t type);

// The atoms laid one after another in `data`. Stops at the first header that does not fit or whose
// size is impossible; `complete` tells whether the atoms covered the range exactly.
struct AtomList {
    std::vector<Atom> atoms;
    bool complete = true;
};
[[nodiscard]] AtomList readAtoms(std::span<const std::uint8_t> data);

// The first child of `type` in `range`.
[[nodiscard]] std::optional<Atom> findAtom(std::span<const std::uint8_t> range, std::uint32_t type);

// An atom's bytes inside the range it was read from: whole, or without its header.
template <class Byte>
std::span<Byte> wholeOf(std::span<Byte> range, const Atom& atom) {
    return range.subspan(atom.offset, atom.size);
}
template <class Byte>
std::span<Byte> payloadOf(std::span<Byte> range, const Atom& atom) {
    return range.subspan(atom.payloadOffset(), atom.payloadSize());
}

// The payload at the end of a path of child types below `payload`; nullopt when a step is missing.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> descend(std::span<const std::uint8_t> payload,
                                                                   std::initializer_list<std::uint32_t> path);

// The handler type of a track ("vide", "soun") from its trak payload; 0 when it has none.
[[nodiscard]] std::uint32_t handlerOf(std::span<const std::uint8_t> trak);

// The transformation matrix {a, b, u, c, d, v, x, y, w} as stored in tkhd and mvhd: a, b, c, d, x, y
// in 16.16 fixed point, u, v, w in 2.30. `degrees` is the clockwise display rotation (0, 90, 180 or
// 270); width and height are the stored picture's, so the rotated picture stays in positive space.
[[nodiscard]] std::optional<std::array<std::int32_t, 9>> rotationMatrix(int degrees, std::uint32_t width,
                                                                        std::uint32_t height);

// Sets the matrix of every video track ("vide" handler) in a complete moov atom (header included),
// in place. Returns the number of tracks changed, or nullopt when the atom is malformed or holds
// no video track; the atom is left untouched then.
[[nodiscard]] std::optional<int> setVideoRotation(std::span<std::uint8_t> moov, int degrees);

// The clockwise rotation stored in the first video track's matrix, or nullopt when there is none
// or the matrix is not a plain rotation.
[[nodiscard]] std::optional<int> videoRotation(std::span<const std::uint8_t> moov);

}  // namespace velvane::platform::mov
