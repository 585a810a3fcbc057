/*
 * Keeps small per-clip files in a cache folder, so a clip's details can be looked up without
 * opening its movie. A key is built from the file's own attributes, the path functions turn folder
 * and key into file names, and the info text is encoded and decoded here. Callers pass the folder
 * and key to each step, and nothing is held in memory between calls. Every failure comes back as
 * an empty optional or false, so a missing entry and a spoiled one look the same to the caller.
 */
#include "recordings/clip_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/posix/file_descriptor.h"
#include "recordings/clip_store.h"

namespace velvane::recordings {

namespace fs = std::filesystem;

namespace {

constexpr double kMaxSeconds = 366.0 * 24 * 3600;
constexpr std::string_view kInfoPrefix = "velvane-clip-info 1 ";

}  // namespace

fs::path clipCacheFolder() {
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    fs::path base;
    // An empty or relative value falls through to HOME, and an unusable HOME leaves "/.cache".
    if (cacheHome != nullptr && cacheHome[0] == '/') {
        base = cacheHome;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr && home[0] == '/' ? home : "/") / ".cache";
    }
    return base / "velvane" / "clips";
}

// The file must still exist, which is why deleteClip() takes the key before it unlinks the clip.
std::optional<std::string> clipCacheKey(const fs::path& clip) {
    struct statx info {};
    const unsigned mask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_BTIME;
    if (::statx(AT_FDCWD, clip.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &info) != 0) return std::nullopt;
    // statx can succeed without filling every field asked for, so the returned mask is checked
    // before inode and size go into a key.
    if ((info.stx_mask & (STATX_TYPE | STATX_INO | STATX_SIZE)) != (STATX_TYPE | STATX_INO | STATX_SIZE) ||
        !S_ISREG(info.stx_mode)) {
        return std::nullopt;
    }
    // Without a creation time, the change time: it moves when the file is replaced under its inode.
    const auto& stamp = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_ctime;
    // Major number in the high 32 bits, minor in the low: device 8:1 becomes 8 * 2^32 + 1 =
    // 34359738369.
    const std::uint64_t device = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
    const std::int64_t nanoseconds = static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
    return std::to_string(device) + "-" + std::to_string(info.stx_ino) + "-" + std::to_string(nanoseconds) + "-" +
           std::to_string(info.stx_size);
}

fs::path thumbnailPath(const fs::path& cacheFolder, const std::string& key) { return cacheFolder / (key + ".png"); }
fs::path noThumbnailPath(const fs::path& cacheFolder, const std::string& key) { return cacheFolder / (key + ".none"); }
fs::path infoPath(const fs::path& cacheFolder, const std::string& key) { return cacheFolder / (key + ".info"); }

std::string encodeClipInfo(const ClipInfo& info) {
    std::array<char, 64> buffer{};
    // NaN, infinite, negative or overlong lengths are written as 0, because decoding would refuse
    // them. 12.5 seconds with sound gives "velvane-clip-info 1 12.500 1" and a newline.
    const double seconds = std::isfinite(info.seconds) && info.seconds >= 0 && info.seconds < kMaxSeconds ? info.seconds : 0;
    const int length = std::snprintf(buffer.data(), buffer.size(), "%.3f %d\n", seconds, info.sound ? 1 : 0);
    return std::string(kInfoPrefix) + std::string(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
}

std::optional<ClipInfo> decodeClipInfo(std::string_view text) {
    // The closing newline is the last byte encoded, so a text cut short is refused.
    if (!text.starts_with(kInfoPrefix) || !text.ends_with('\n')) return std::nullopt;
    text.remove_prefix(kInfoPrefix.size());
    text.remove_suffix(1);
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view secondsText = text.substr(0, space);
    // Takes everything after the first space, so a further field such as "1 1" fails the
    // comparison below.
    const std::string_view soundText = text.substr(space + 1);
    // Plain digits with a point: no sign, no exponent, no "nan" or "inf".
    if (secondsText.empty() || secondsText.size() > 20) return std::nullopt;
    for (const char c : secondsText) {
        if (!((c >= '0' && c <= '9') || c == '.')) return std::nullopt;
    }
    ClipInfo info;
    const auto [end, error] = std::from_chars(secondsText.data(), secondsText.data() + secondsText.size(), info.seconds);
    // The number must use up the whole field: "1.2.3" passes the character check, but parsing
    // stops at the second point.
    if (error != std::errc() || end != secondsText.data() + secondsText.size()) return std::nullopt;
    if (!std::isfinite(info.seconds) || info.seconds < 0 || info.seconds >= kMaxSeconds) return std::nullopt;
    if (soundText != "0" && soundText != "1") return std::nullopt;
    info.sound = soundText == "1";
    return info;
}

std::optional<ClipInfo> readCachedInfo(const fs::path& cacheFolder, const std::string& key) {
    const platform::FileDescriptor file = platform::openRegularFile(infoPath(cacheFolder, key).c_str(), O_RDONLY);
    if (!file.valid()) return std::nullopt;
    // The longest text encoded is 35 bytes: 20 of prefix, 12 of seconds, then a space, the sound
    // digit and the newline.
    std::array<char, 80> buffer{};
    const ssize_t got = ::pread(file.get(), buffer.data(), buffer.size(), 0);
    // A file longer than any we write is not ours.
    if (got <= 0 || static_cast<std::size_t>(got) == buffer.size()) return std::nullopt;
    return decodeClipInfo(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
}

bool writeCacheFile(const fs::path& target, std::string_view bytes) {
    // A returned error converts to true, so this leaves when the folder could not be made.
    if (createPrivateFolders(target.parent_path())) return false;
    // Being in the target's own folder keeps the rename within one file system. mkstemp overwrites
    // the six X's in place, so this string then holds the real name for the rename or unlink.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const platform::FileDescriptor file(::mkstemp(temporary.data()));
    if (!file.valid()) return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // Leaves the count short, which the check after the loop turns into a failure.
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // The rename comes only after every byte is written, so a reader opening the target finds the
    // old contents or the new, never a part.
    if (written != bytes.size() || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Unlink results are ignored, so one missing file does not keep the others from being removed.
void forgetCachedClip(const fs::path& cacheFolder, const std::string& key) {
    for (const fs::path& file : {thumbnailPath(cacheFolder, key), noThumbnailPath(cacheFolder, key), infoPath(cacheFolder, key)}) {
        ::unlink(file.c_str());
    }
}

}  // namespace velvane::recordings
