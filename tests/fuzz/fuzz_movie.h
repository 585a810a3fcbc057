#pragma once

// The fuzzed bytes as a file the movie reader opens: one per process, in a private temporary folder.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::filesystem::path& fuzzFile() {
    static const std::filesystem::path path = [] {
        const char* base = std::getenv("TMPDIR");
        return std::filesystem::path(base != nullptr && base[0] == '/' ? base : "/tmp") /
               ("velvane-fuzz-" + std::to_string(::getpid()) + ".mov");
    }();
    return path;
}

inline void writeFuzzFile(const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(fuzzFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}
