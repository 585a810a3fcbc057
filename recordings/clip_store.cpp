#include "recordings/clip_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "platform/posix/file_descriptor.h"
#include "platform/posix/file_manager.h"
#include "platform/movie/mov_atoms.h"
#include "platform/movie/movie_file.h"
#include "recordings/clip_cache.h"

namespace velvane::recordings {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMovieExtension = "mov";
constexpr std::string_view kInProgressExtension = "partial";
constexpr std::string_view kDamagedExtension = "damaged";
constexpr std::string_view kFolderName = "Recordings";

// The text after the last dot of a file name; empty when there is none. A leading dot marks a
// hidden file rather than an extension (".mov" has none), and a trailing dot has nothing after it.
std::string_view pathExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// The name without its last extension ("A.partial.mov" -> "A.partial"); unchanged without one.
std::string_view deletingPathExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

// Finished recordings end in ".mov" (exactly); "<id>.partial.mov" is one still being written or
// left over from an interrupted recording.
bool isFinishedClipName(std::string_view name) {
    if (pathExtension(name) != kMovieExtension) return false;
    return pathExtension(deletingPathExtension(name)) != kInProgressExtension;
}

platform::Error folderError(int code, const fs::path& folder) {
    platform::Error error;
    error.domain = platform::kFileErrorDomain;
    error.code = code;
    error.description = "The folder “" + folder.filename().string() + "” couldn’t be created: " +
                        std::generic_category().message(code) + ".";
    return error;
}

ClipDate toClipDate(const struct statx_timestamp& stamp) {
    return ClipDate{std::chrono::seconds{stamp.tv_sec} + std::chrono::nanoseconds{stamp.tv_nsec}};
}

// The entry's creation date and size, or nothing when its attributes cannot be read or it is not a
// regular file. Only a movie can be a clip: a folder, a pipe, a socket or a device is none, and a
// symbolic link is not followed (it could lead to a device or outside the folder) nor listed.
// `folder` is the open folder the entry is in (its name is looked up there alone, not the whole path
// again: that is most of a listing's cost), or AT_FDCWD.
// `mode`, when given, receives the entry's mode where the file system reported it, from the same lookup.
std::optional<Clip> readClip(int folder, const fs::path& entry, std::optional<mode_t>* mode = nullptr) {
    struct statx info {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
    const fs::path name = folder == AT_FDCWD ? entry : entry.filename();
    const unsigned wanted = STATX_TYPE | STATX_BTIME | STATX_SIZE | (mode != nullptr ? STATX_MODE : 0U);
    if (::statx(folder, name.c_str(), flags, wanted, &info) != 0) return std::nullopt;
    if ((info.stx_mask & STATX_TYPE) == 0 || !S_ISREG(info.stx_mode)) return std::nullopt;
    if (mode != nullptr && (info.stx_mask & STATX_MODE) != 0) *mode = static_cast<mode_t>(info.stx_mode);
    Clip clip;
    clip.url = entry;
    if ((info.stx_mask & STATX_BTIME) != 0) clip.date = toClipDate(info.stx_btime);
    if ((info.stx_mask & STATX_SIZE) != 0) {
        constexpr auto kMaxBytes = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        clip.bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(info.stx_size, kMaxBytes));
    }
    if (auto part = partName(entry)) {
        clip.recording = std::move(part->recording);
        clip.part = part->number;
    }
    return clip;
}

void fillRandom(std::array<std::uint8_t, 16>& bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled == bytes.size()) return;
    // Kernels without getrandom: the library's non-deterministic source.
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
}

// $HOME, or the user database's home folder when HOME is unset or not absolute.
fs::path homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    std::array<char, 4096> buffer{};
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return "/";
}

}  // namespace

platform::OptionalError createPrivateFolders(const fs::path& folder) {
    fs::path prefix;
    for (const fs::path& component : folder) {
        prefix /= component;
        struct stat info {};
        if (::stat(prefix.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) continue;
            // Said as it is: "File exists" would send the user looking for a folder.
            platform::Error error = folderError(ENOTDIR, folder);
            error.description = "The folder “" + folder.filename().string() + "” couldn’t be created: “" +
                                prefix.string() + "” is a file, not a folder.";
            return error;
        }
        if (errno != ENOENT) return folderError(errno, prefix);
        if (::mkdir(prefix.c_str(), S_IRWXU) == 0) continue;
        // Someone else may have made it in the meantime; a folder that exists is what we want.
        const int mkdirError = errno;
        if (mkdirError == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return folderError(mkdirError, prefix);
    }
    return std::nullopt;
}

fs::path documentsDirectory() {
    // The XDG base directory rules: a relative XDG_DATA_HOME is invalid and is ignored.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        base = homeDirectory() / ".local" / "share";
    }
    return base / "velvane" / "Documents";
}

platform::Result<fs::path> clipFolder(const fs::path& documents) {
    std::error_code ec;
    fs::path folder = fs::absolute(documents, ec);
    if (ec) return folderError(ec.value(), documents);
    folder /= kFolderName;
    if (auto error = createPrivateFolders(folder)) return *error;
    return folder;
}

std::vector<Clip> clips(const fs::path& documents) {
    auto folder = clipFolder(documents);
    if (!folder) return {};

    std::vector<Clip> result;
    std::error_code ec;
    fs::directory_iterator entry(folder.value(), ec);
    if (ec) return {};
    const platform::FileDescriptor opened(::open(folder.value().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int at = opened.valid() ? opened.get() : AT_FDCWD;
    for (; entry != fs::directory_iterator(); entry.increment(ec)) {
        const fs::path& path = entry->path();
        // Names are compared as bytes: a name that is not UTF-8 is a name like any other.
        if (!isFinishedClipName(path.filename().native())) continue;
        if (auto clip = readClip(at, path)) result.push_back(std::move(*clip));
    }
    // A listing that fails part-way has failed: nothing rather than an arbitrary part.
    if (ec) return {};
    sortNewestFirst(result);
    return result;
}

void sortNewestFirst(std::vector<Clip>& clips) {
    std::stable_sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.date > b.date; });
}

platform::OptionalError deleteClip(const Clip& clip) {
    // One file goes, never more: should something else have taken the clip's name since it was
    // listed, a link goes without its target, and a folder stays with what it holds.
    const auto cacheKey = clipCacheKey(clip.url);
    if (::unlink(clip.url.c_str()) != 0) return platform::fileError(std::error_code(errno, std::generic_category()), clip.url);
    // What the list remembered of it goes with it.
    if (cacheKey) forgetCachedClip(clipCacheFolder(), *cacheKey);
    return std::nullopt;
}

namespace {

// An in-progress name: "<id>.partial.mov".
bool isInProgressName(std::string_view name) {
    return pathExtension(name) == kMovieExtension && pathExtension(deletingPathExtension(name)) == kInProgressExtension;
}

enum class Outcome { leftAlone, recovered, removed, finished, keptAside };

// Locks the file against every other Velvane (a recorder holds the lock while it writes) and checks
// that the name still leads to the file locked. Nothing when that fails.
std::optional<platform::FileDescriptor> lockEntry(const fs::path& entry) {
    platform::FileDescriptor fd = platform::openRegularFile(entry.c_str(), O_RDWR);
    if (!fd.valid()) return std::nullopt;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd.get(), &opened) != 0) return std::nullopt;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    if (::lstat(entry.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
        return std::nullopt;
    }
    return fd;
}

// True when the file holds anything beyond the movie's file-type atom: possibly video.
bool holdsData(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return true;  // in doubt
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    std::array<std::uint8_t, 16> header{};
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(header.size(), fileSize));
    if (fileSize < 8 || ::pread(fd, header.data(), wanted, 0) != static_cast<ssize_t>(wanted)) return fileSize > 0;
    const auto first = platform::mov::readHeader(std::span(header).first(wanted), 0, fileSize);
    return !(first && first->type == platform::mov::fourcc("ftyp") && first->size >= fileSize);
}

Outcome recoverInProgress(const fs::path& entry) {
    const auto lock = lockEntry(entry);
    if (!lock) return Outcome::leftAlone;  // being written, or not a plain file
    platform::LocalFileManager files;
    const auto contents = platform::movie::inspect(entry);
    if (contents && !contents->playable() && contents->undecodableSamples == 0) {
        // A movie header without a single whole picture: nothing to keep.
        return files.removeItem(entry) ? Outcome::leftAlone : Outcome::removed;
    }
    if (!contents && !holdsData(lock->get())) {
        return files.removeItem(entry) ? Outcome::leftAlone : Outcome::removed;
    }
    if (contents && contents->playable()) {
        // Finishing checks its result before it gives up the fragments: when it fails, the file
        // still plays as it was, is moved to its finished name all the same, and finished next time.
        (void)platform::movie::finish(entry);
        return files.moveItem(entry, finishedURL(entry)) ? Outcome::leftAlone : Outcome::recovered;
    }
    // Data, but no movie that can be read: kept aside as it is.
    return files.moveItem(entry, damagedURL(entry)) ? Outcome::leftAlone : Outcome::keptAside;
}

// A damaged recording kept aside is never read again.
bool isKeptAsideName(std::string_view name) {
    return pathExtension(name) == kMovieExtension && pathExtension(deletingPathExtension(name)) == kDamagedExtension;
}

Outcome finishClip(const fs::path& entry) {
    if (!platform::movie::announcesFragments(entry)) {
        // Nothing to finish (finished elsewhere, or no movie at all): the file is not read again.
        struct stat info {};
        if (::lstat(entry.c_str(), &info) == 0 && S_ISREG(info.st_mode) && platform::movie::hasUnfinishedMark(info.st_mode)) {
            (void)::chmod(entry.c_str(), (info.st_mode & 07777) & ~platform::movie::kUnfinishedMark);
        }
        return Outcome::leftAlone;
    }
    const auto lock = lockEntry(entry);
    if (!lock || platform::movie::finish(entry)) return Outcome::leftAlone;
    return Outcome::finished;
}

// A clip finishing left unfinished carries the mark (movie_file.h); only such a clip is opened.
bool markedUnfinished(int folder, const fs::path& entry) {
    struct stat info {};
    const fs::path name = folder == AT_FDCWD ? entry : entry.filename();
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           platform::movie::hasUnfinishedMark(info.st_mode);
}

// A folder whose every clip that may need finishing carries the mark. Clips saved by a Velvane
// before the mark existed do not: the first start reads every clip once (finishing those that
// need it, which marks any it cannot finish) and then notes this on the folder, as an extended
// attribute. Where the file system keeps none, every start reads every clip, as before.
constexpr const char* kMarksAttribute = "user.velvane.unfinished-marked";

bool clipsCarryMarks(const fs::path& folder) {
    std::array<char, 4> value{};
    return ::getxattr(folder.c_str(), kMarksAttribute, value.data(), value.size()) == 1 && value[0] == '1';
}

void noteClipsCarryMarks(const fs::path& folder) {
    if (::setxattr(folder.c_str(), kMarksAttribute, "1", 1, 0) != 0) return;
    // On the disk before the next start trusts it.
    const platform::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) (void)::fsync(fd.get());
}

}  // namespace

namespace {

// A folder entry; `mode` is its mode when the listing's own lookup saw it already.
struct FolderEntry {
    fs::path path;
    std::optional<mode_t> mode;
};

// The unfinished mark from the mode the listing saw, or from a lookup of its own.
bool markedUnfinished(int folder, const FolderEntry& entry) {
    if (entry.mode) return platform::movie::hasUnfinishedMark(*entry.mode);
    return markedUnfinished(folder, entry.path);
}

// The recovery of recoverInterrupted() over entries already listed (`listed`: the listing did not
// fail part-way). `touched` tells whether any entry was opened, moved or changed.
Recovery recoverEntries(const fs::path& folder, int at, const std::vector<FolderEntry>& entries, bool listed,
                        bool& touched) {
    Recovery recovery;
    touched = false;
    // Recovery ends in a rename: where the folder forbids it, nothing is touched (not even finished
    // in place, to be found again at every start) and the caller says so once.
    const bool anyInProgress = std::any_of(entries.begin(), entries.end(), [](const FolderEntry& entry) {
        return isInProgressName(entry.path.filename().native());
    });
    if (anyInProgress && ::access(folder.c_str(), W_OK | X_OK) != 0) recovery.folderUnchangeable = true;
    const bool trustMarks = clipsCarryMarks(folder);
    bool everyClipRead = true;  // none was being written by another Velvane, none unreadable
    for (const FolderEntry& listedEntry : entries) {
        const fs::path& entry = listedEntry.path;
        const std::string name = entry.filename().native();
        Outcome outcome = Outcome::leftAlone;
        if (isInProgressName(name)) {
            if (!recovery.folderUnchangeable) outcome = recoverInProgress(entry);
            touched = true;
        } else if (isFinishedClipName(name) && !isKeptAsideName(name) && (!trustMarks || markedUnfinished(at, listedEntry))) {
            touched = true;
            outcome = finishClip(entry);
            // Looked up again: finishing changed the mode.
            if (outcome == Outcome::leftAlone && platform::movie::announcesFragments(entry) && !markedUnfinished(at, entry)) {
                everyClipRead = false;
            }
        }
        if (outcome == Outcome::keptAside) recovery.keptAside.push_back(damagedURL(entry).filename().native());
        recovery.recovered += outcome == Outcome::recovered ? 1 : 0;
        recovery.removed += outcome == Outcome::removed ? 1 : 0;
        recovery.finished += outcome == Outcome::finished ? 1 : 0;
    }
    if (!trustMarks && everyClipRead && listed) noteClipsCarryMarks(folder);
    return recovery;
}

}  // namespace

Recovery recoverInterrupted(const fs::path& documents) {
    auto folder = clipFolder(documents);
    if (!folder) return {};
    std::vector<FolderEntry> entries;
    std::error_code ec;
    for (fs::directory_iterator entry(folder.value(), ec); !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
        entries.push_back({entry->path(), std::nullopt});
    }
    const platform::FileDescriptor opened(::open(folder.value().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool touched = false;
    return recoverEntries(folder.value(), opened.valid() ? opened.get() : AT_FDCWD, entries, !ec, touched);
}

RecoveredClips recoverAndListClips(const fs::path& documents) {
    auto folder = clipFolder(documents);
    if (!folder) return {};
    // One pass over the folder: each finished clip is looked up once, for the listing and its mark.
    std::vector<FolderEntry> entries;
    std::vector<Clip> listed;
    const platform::FileDescriptor opened(::open(folder.value().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int at = opened.valid() ? opened.get() : AT_FDCWD;
    // Recovery is handed only the entries it may act on: in the usual folder, none.
    const bool trustMarks = clipsCarryMarks(folder.value());
    std::error_code ec;
    for (fs::directory_iterator entry(folder.value(), ec); !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
        const fs::path& path = entry->path();
        const fs::path fileName = path.filename();
        const std::string_view name = fileName.native();
        if (isInProgressName(name)) {
            entries.push_back({path, std::nullopt});
            continue;
        }
        if (!isFinishedClipName(name)) continue;
        std::optional<mode_t> mode;
        if (auto clip = readClip(at, path, &mode)) listed.push_back(std::move(*clip));
        if (!isKeptAsideName(name) && (!trustMarks || !mode || platform::movie::hasUnfinishedMark(*mode))) {
            entries.push_back({path, mode});
        }
    }
    RecoveredClips result;
    bool touched = false;
    result.recovery = recoverEntries(folder.value(), at, entries, !ec, touched);
    if (touched || ec) {
        // Recovery renamed or changed clips (or the listing failed part-way): listed afresh.
        result.clips = clips(documents);
    } else {
        sortNewestFirst(listed);
        result.clips = std::move(listed);
    }
    return result;
}

std::string newUUIDString() {
    std::array<std::uint8_t, 16> bytes{};
    fillRandom(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4: random
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return text;
}

namespace {

constexpr std::string_view kPartMarker = ".part";
constexpr int kMaxPartNumber = 999999;

// 36 characters: upper-case hexadecimal digits in groups of 8-4-4-4-12, as newUUIDString() makes.
bool isUUIDText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<PartName> partName(const fs::path& file) {
    const fs::path name = file.filename();
    std::string_view stem = name.native();
    if (pathExtension(stem) != kMovieExtension) return std::nullopt;
    stem = deletingPathExtension(stem);
    if (pathExtension(stem) == kInProgressExtension) stem = deletingPathExtension(stem);
    const auto marker = stem.rfind(kPartMarker);
    if (marker == std::string_view::npos || !isUUIDText(stem.substr(0, marker))) return std::nullopt;
    const std::string_view digits = stem.substr(marker + kPartMarker.size());
    if (digits.empty() || digits.size() > 6 || digits.front() == '0') return std::nullopt;
    int number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return PartName{std::string(stem.substr(0, marker)), number};
}

fs::path firstPartURL(const fs::path& folder) {
    return folder / (newUUIDString() + std::string(kPartMarker) + "1.partial.mov");
}

fs::path nextPartURL(const fs::path& previous) {
    const auto part = partName(previous);
    // Past the last number a part can have, the recording goes on as a new one.
    if (!part || part->number >= kMaxPartNumber) return firstPartURL(previous.parent_path());
    return previous.parent_path() /
           (part->recording + std::string(kPartMarker) + std::to_string(part->number + 1) + ".partial.mov");
}

std::int64_t RecordingParts::bytes() const {
    std::int64_t total = 0;
    for (const Clip& part : parts) {
        total = part.bytes > std::numeric_limits<std::int64_t>::max() - total ? std::numeric_limits<std::int64_t>::max()
                                                                               : total + part.bytes;
    }
    return total;
}

std::vector<RecordingParts> groupParts(const std::vector<Clip>& clips) {
    std::vector<RecordingParts> recordings;
    std::unordered_map<std::string, std::size_t> index;  // recording -> its place in `recordings`
    for (const Clip& clip : clips) {
        if (clip.recording.empty()) {
            recordings.push_back({{clip}});
            continue;
        }
        const auto [place, added] = index.try_emplace(clip.recording, recordings.size());
        if (added) {
            recordings.push_back({{clip}});
        } else {
            recordings[place->second].parts.push_back(clip);
        }
    }
    for (RecordingParts& recording : recordings) {
        std::stable_sort(recording.parts.begin(), recording.parts.end(),
                         [](const Clip& a, const Clip& b) { return a.part < b.part; });
    }
    // A recording is as new as its first part.
    std::stable_sort(recordings.begin(), recordings.end(),
                     [](const RecordingParts& a, const RecordingParts& b) { return a.first().date > b.first().date; });
    return recordings;
}

fs::path inProgressURL(const fs::path& folder) {
    return folder / (newUUIDString() + ".partial.mov");
}

fs::path finishedURL(const fs::path& inProgress) {
    const std::string name = inProgress.filename().native();
    const std::string_view id = deletingPathExtension(deletingPathExtension(name));
    return inProgress.parent_path() / (std::string(id) + ".mov");
}

fs::path damagedURL(const fs::path& inProgress) {
    const std::string name = inProgress.filename().native();
    const std::string_view id = deletingPathExtension(deletingPathExtension(name));
    return inProgress.parent_path() / (std::string(id) + ".damaged.mov");
}

}  // namespace velvane::recordings
