#pragma once

// What Velvane remembers about a clip so as not to read its movie again: its picture for the list
// (a thumbnail) and its length and whether it has sound. Kept in the user's cache folder
// ($XDG_CACHE_HOME/velvane/clips), one entry per file, named after the file's identity (device,
// inode and creation time) and size: a clip that changes or is replaced gets a new entry, and an
// entry never names the clip's path. Anything can be removed from the cache at any time: it is
// made again when needed. Every file read from it is checked before it is believed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velvane::recordings {

// $XDG_CACHE_HOME/velvane/clips, or ~/.cache/velvane/clips when XDG_CACHE_HOME is unset or not
// absolute. Not created here.
[[nodiscard]] std::filesystem::path clipCacheFolder();

// The entry name of a clip's file: "<device>-<inode>-<creation ns>-<bytes>", digits only. Nothing
// when the file is not a regular file (a link is not followed) or its attributes cannot be read.
[[nodiscard]] std::optional<std::string> clipCacheKey(const std::filesystem::path& clip);

// The files of one entry.
[[nodiscard]] std::filesystem::path thumbnailPath(const std::filesystem::path& cacheFolder, const std::string& key);
[[nodiscard]] std::filesystem::path noThumbnailPath(const std::filesystem::path& cacheFolder, const std::string& key);
[[nodiscard]] std::filesystem::path infoPath(const std::filesystem::path& cacheFolder, const std::string& key);

// A clip's length and sound, as the list shows them.
struct ClipInfo {
    double seconds = 0;
    bool sound = false;
    friend bool operator==(const ClipInfo&, const ClipInfo&) = default;
};

// The text of an info file, and back. Decoding takes only exactly what encoding writes, with a
// finite, non-negative length of less than a year; anything else is no info.
[[nodiscard]] std::string encodeClipInfo(const ClipInfo& info);
[[nodiscard]] std::optional<ClipInfo> decodeClipInfo(std::string_view text);

// The info file of an entry, when it holds a valid info (read at most a few bytes).
[[nodiscard]] std::optional<ClipInfo> readCachedInfo(const std::filesystem::path& cacheFolder, const std::string& key);

// Writes `bytes` as the file `target` whole or not at all (a temporary file beside it, renamed),
// creating the cache folder (0700) when missing. False when nothing was written.
bool writeCacheFile(const std::filesystem::path& target, std::string_view bytes);

// Removes every file of an entry; what is not there is fine.
void forgetCachedClip(const std::filesystem::path& cacheFolder, const std::string& key);

}  // namespace velvane::recordings
