#pragma once

// A Recordings folder holding everything but ordinary movies: a pipe, a socket, folders, symbolic
// links (dangling, to a device, to a file inside and one outside the folder), a file nobody may read,
// and huge sparse files. Only regular files are clips; nothing here may block a reader, be followed,
// or be changed, except the sparse in-progress file, which may hold video and so is kept aside.
// Header-only, plain POSIX: used by the store's tests, the command line's and the window's.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace velvane::testsupport {

struct SpecialFile {
    std::string name;             // in the Recordings folder
    const char* kind;             // for messages
    bool listed;                  // a clip once recovery has run
    std::int64_t bytes = 0;       // the clip's size when listed
    std::optional<std::string> recoveredAs;  // the name recovery moves it to, if any
};

inline constexpr std::int64_t kSparseBytes = 8LL * 1024 * 1024 * 1024;

// Makes the entries in `folder` (which exists); `outside` is a folder beside it for the link
// targets. Returns what each entry is, or an empty list with `problem` set when the machine cannot
// make one of them.
inline std::vector<SpecialFile> makeSpecialFiles(const std::filesystem::path& folder, const std::filesystem::path& outside,
                                                 std::string& problem) {
    namespace fs = std::filesystem;
    std::error_code ec;
    auto fail = [&](const std::string& what) {
        problem = what + ": " + std::strerror(errno);
        return std::vector<SpecialFile>{};
    };
    fs::create_directories(outside, ec);
    auto write = [](const fs::path& path, std::size_t bytes) {
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    };
    auto sparse = [](const fs::path& path) {
        std::ofstream(path, std::ios::binary).close();
        return ::truncate(path.c_str(), kSparseBytes) == 0;
    };

    if (::mkfifo((folder / "x.mov").c_str(), 0600) != 0) return fail("mkfifo");
    if (::mkfifo((folder / "Pipe.partial.mov").c_str(), 0600) != 0) return fail("mkfifo");
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder / "Socket.mov").string();
        if (fd < 0 || path.size() >= sizeof address.sun_path) return fail("socket");
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (!bound) return fail("bind");
    }
    fs::create_directory(folder / "Folder.mov");
    write(folder / "Folder.mov" / "inside.mov", 3);
    fs::create_directory(folder / "Folder.partial.mov");
    fs::create_symlink(outside / "missing.mov", folder / "Dangling.mov");
    fs::create_symlink("/dev/zero", folder / "Device.mov");
    fs::create_symlink("/dev/zero", folder / "Device.partial.mov");
    write(folder / "Target.mov", 11);
    fs::create_symlink(folder / "Target.mov", folder / "Inside.mov");
    write(outside / "Precious.mov", 13);
    fs::create_symlink(outside / "Precious.mov", folder / "Outside.mov");
    fs::create_symlink(outside / "Precious.mov", folder / "Outside.partial.mov");
    write(folder / "Unreadable.mov", 17);
    fs::permissions(folder / "Unreadable.mov", fs::perms::none, ec);
    if (!sparse(folder / "Huge.mov") || !sparse(folder / "Sparse.partial.mov")) return fail("truncate");

    return {
        {"x.mov", "pipe", false, 0, std::nullopt},
        {"Pipe.partial.mov", "pipe in progress", false, 0, std::nullopt},
        {"Socket.mov", "socket", false, 0, std::nullopt},
        {"Folder.mov", "folder", false, 0, std::nullopt},
        {"Folder.partial.mov", "folder in progress", false, 0, std::nullopt},
        {"Dangling.mov", "dangling link", false, 0, std::nullopt},
        {"Device.mov", "link to a device", false, 0, std::nullopt},
        {"Device.partial.mov", "link to a device, in progress", false, 0, std::nullopt},
        {"Target.mov", "regular file", true, 11, std::nullopt},
        {"Inside.mov", "link to a file inside", false, 0, std::nullopt},
        {"Outside.mov", "link to a file outside", false, 0, std::nullopt},
        {"Outside.partial.mov", "link to a file outside, in progress", false, 0, std::nullopt},
        {"Unreadable.mov", "file without read permission", true, 17, std::nullopt},
        {"Huge.mov", "huge sparse file", true, kSparseBytes, std::nullopt},
        // Holds no movie but may hold video: kept aside, under a name that says it is damaged.
        {"Sparse.partial.mov", "huge sparse file in progress", false, 0, "Sparse.damaged.mov"},
    };
}

// The clip a table entry becomes, if any: its own name, or the one recovery gave it.
inline std::optional<std::pair<std::string, std::int64_t>> listedAs(const SpecialFile& file) {
    if (file.recoveredAs) return std::pair{*file.recoveredAs, kSparseBytes};
    if (file.listed) return std::pair{file.name, file.bytes};
    return std::nullopt;
}

}  // namespace velvane::testsupport
