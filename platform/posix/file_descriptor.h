#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velvane::platform {

// An open file descriptor that closes itself; -1 when the open failed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Reads exactly `into.size()` bytes at `offset`; false on a short read or an error.
inline bool readAt(int fd, std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes all of `from` at `offset`, or returns false with errno set.
inline bool writeAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> from) {
    std::size_t done = 0;
    while (done < from.size()) {
        const ssize_t n = ::pwrite(fd, from.data() + done, from.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Opens `path` only when it is a regular file of its own (not a link, folder, pipe, socket or
// device), with `flags` added to O_CLOEXEC. Nothing is opened that could block or have side
// effects: the type is checked before the open, which neither follows a link nor waits, and the
// file opened is checked to be the one looked at. Invalid, with errno set, otherwise.
inline FileDescriptor openRegularFile(const char* path, int flags) {
    struct stat named {};
    if (::lstat(path, &named) != 0) return FileDescriptor(-1);
    if (!S_ISREG(named.st_mode)) {
        errno = S_ISDIR(named.st_mode) ? EISDIR : S_ISLNK(named.st_mode) ? ELOOP : EINVAL;
        return FileDescriptor(-1);
    }
    FileDescriptor fd(::open(path, flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return fd;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return FileDescriptor(-1);
    if (!S_ISREG(opened.st_mode) || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
        errno = EAGAIN;  // replaced while it was opened
        return FileDescriptor(-1);
    }
    return fd;
}

}  // namespace velvane::platform
