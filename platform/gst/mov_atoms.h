#pragma once

// A small reader and patcher for QuickTime movie atoms, for the two things the movie output needs
// and the muxer does not do: writing the video track's display rotation into its transformation
// matrix (qtmux ignores orientation tags), and telling whether a file left by a failed recording
// still holds a playable movie. Plain C++: no GStreamer, usable on any byte buffer or file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velvane::platform::gst::mov {

// A four-character atom type as a big-endian number ("moov" -> 0x6d6f6f76).
constexpr std::uint32_t fourcc(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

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

// The atoms laid one after another in `data`. Stops at the first header that does not fit or whose
// size is impossible; `complete` tells whether the atoms covered the range exactly.
struct AtomList {
    std::vector<Atom> atoms;
    bool complete = true;
};
[[nodiscard]] AtomList readAtoms(std::span<const std::uint8_t> data);

// The transformation matrix {a, b, u, c, d, v, x, y, w} as stored in tkhd and mvhd: a, b, c, d, x, y
// in 16.16 fixed point, u, v, w in 2.30. `degrees` is the clockwise display rotation (0, 90, 180 or
// 270); width and height are the stored picture's, so the rotated picture stays in positive space.
[[nodiscard]] std::optional<std::array<std::int32_t, 9>> rotationMatrix(int degrees, std::uint32_t width,
                                                                        std::uint32_t height);

// Sets the matrix of every video track ("vide" handler) in a complete moov atom (header included),
// in place. Returns the number of tracks changed, or nullopt when the atom is malformed or holds
// no video track.
[[nodiscard]] std::optional<int> setVideoRotation(std::span<std::uint8_t> moov, int degrees);

// The clockwise rotation stored in the first video track's matrix, or nullopt when there is none
// or the matrix is not a plain rotation.
[[nodiscard]] std::optional<int> videoRotation(std::span<const std::uint8_t> moov);

// What a movie file holds at its top level.
struct MovieSummary {
    bool hasMovie = false;            // a complete top-level moov atom
    bool fragmented = false;          // the moov announces fragments (mvex)
    std::uint64_t videoSamples = 0;   // samples of the video track listed in the moov itself
    std::uint64_t fragments = 0;      // complete moof atoms that follow
    std::uint64_t moovOffset = 0;
    std::uint64_t moovSize = 0;

    // A player can show at least one picture of it.
    [[nodiscard]] bool playable() const { return hasMovie && (videoSamples > 0 || fragments > 0); }
};

// Reads the top-level layout of a movie file (the moov in full, other atoms by their headers only).
[[nodiscard]] std::optional<MovieSummary> summarize(const std::filesystem::path& file, std::string* failure = nullptr);

// Writes the rotation into the video track of a finished movie file, in place (the moov keeps its
// size). Returns an explanation on failure; the file is left unchanged then.
[[nodiscard]] std::optional<std::string> setVideoRotation(const std::filesystem::path& file, int degrees);

}  // namespace velvane::platform::gst::mov
