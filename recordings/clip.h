#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace velvane::recordings {

using ClipDate = std::chrono::sys_time<std::chrono::nanoseconds>;

// A moment earlier than any real date: the date of a clip whose file system reports none.
inline constexpr ClipDate kDistantPast = ClipDate::min();

// One finished recording. Its identity is its url.
struct Clip {
    std::filesystem::path url;  // absolute location, as the folder listing returned it
    ClipDate date = kDistantPast;
    std::int64_t bytes = 0;
    // A part of a recording in parts: the recording's identifier, shared by all its parts, and
    // the part's number (1 for the first). Empty and 0 for a recording in one movie.
    std::string recording{};
    int part = 0;

    friend bool operator==(const Clip&, const Clip&) = default;
};

}  // namespace velvane::recordings

template <>
struct std::hash<velvane::recordings::Clip> {
    std::size_t operator()(const velvane::recordings::Clip& c) const noexcept {
        std::size_t h = std::filesystem::hash_value(c.url);
        h ^= std::hash<std::int64_t>{}(c.date.time_since_epoch().count()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<std::int64_t>{}(c.bytes) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};
