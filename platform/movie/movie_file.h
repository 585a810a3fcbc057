#pragma once

// Reading and finishing the movie files recordings are written as. While recording, a movie is
// fragmented: a first header (moov with mvex) naming the tracks, then fragments, each a moof that
// lists its samples and the mdat that holds them. A file cut off anywhere (a kill, a crash, a full
// disk) is such a movie up to its last whole sample. Finishing turns it, in place, into an ordinary
// movie: one complete sample index (a new moov appended at the end), the first header and every
// fragment header turned into free space. Only a few kilobytes are written, nothing is copied.
//
// Plain C++ on POSIX files (atoms read with mov_atoms.h); safe to run again on a file whose finishing
// was itself interrupted.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/error.h"

namespace velvane::platform::movie {

// What a movie file holds, read from every fragment (not only its first header).
struct MovieContents {
    bool finished = false;          // one ordinary index, no fragments left
    std::uint64_t videoSamples = 0; // samples whose data lies wholly inside the file
    std::uint64_t audioSamples = 0;
    std::uint64_t undecodableSamples = 0;  // of tracks without a sample description
    double seconds = 0;             // the longest track's length
    std::uint64_t fragmentsLeft = 0;
    std::optional<int> rotation;    // the video track's clockwise display rotation, when it has a plain one

    // The one rule for whether a movie plays: a player can show at least one of its pictures, one
    // whose bytes lie wholly inside the file. Samples listed past the end of a cut-off file, sound
    // alone, or a fragment without pictures do not count.
    [[nodiscard]] bool playable() const { return videoSamples > 0; }
};

// Reads the whole file, trusting none of its counts, sizes or offsets: whatever its bytes, reading
// takes bounded memory and time (the bounds are in movie_file.cpp). Nullopt when it holds no movie
// header at all (empty, cut off before the first header, not a movie, or past those bounds);
// `failure` then says why.
[[nodiscard]] std::optional<MovieContents> inspect(const std::filesystem::path& file, std::string* failure = nullptr);

// True when the file's first header still announces fragments (a movie not finished yet). Reads only
// the start of the file.
[[nodiscard]] bool announcesFragments(const std::filesystem::path& file);

// Finishes a fragmented movie in place; a finished one is left as it is. When the file system is
// full, the last fragments are given up one by one until the index fits. The index and the headers
// are carried over from the first header as they are (the video track's rotation included). The
// new index is read back and checked before the fragmented layout is given up, and the writes are
// made durable in an order that survives a power cut between any two of them (movie_file.cpp). The
// file is synced to disk before this returns, even when finishing fails, so callers need no sync of
// their own. Fails when the file holds no picture, cannot be written, or the check fails (the file
// then stays a fragmented movie that plays as before).
[[nodiscard]] OptionalError finish(const std::filesystem::path& file);

// The mark of a movie that finishing left unfinished (a full disk): the owner's execute bit, which
// no movie Velvane writes has otherwise. finish() sets it when it fails on a movie that still
// announces fragments and clears it when it succeeds, before its last sync, so a file carries it
// from before it is called saved until it is finished. A store reads it with the stat of its
// listing, without opening the file.
inline constexpr mode_t kUnfinishedMark = S_IXUSR;
[[nodiscard]] inline bool hasUnfinishedMark(mode_t mode) { return (mode & kUnfinishedMark) != 0; }

// Every change finishing makes to the file goes through one of these, in order; the plain one makes
// it. A test records them to rebuild what a power cut between any two leaves on the disk.
class FileWrites {
public:
    virtual ~FileWrites() = default;
    virtual bool write(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes);
    virtual bool truncate(int fd, std::uint64_t size);
    virtual bool sync(int fd);
};
[[nodiscard]] OptionalError finish(const std::filesystem::path& file, FileWrites& writes);

}  // namespace velvane::platform::movie
