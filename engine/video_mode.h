#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velvane::engine {

// A picture size in pixels, as the capture format reports it.
struct VideoSize {
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Area as a 64-bit product: no overflow for any pair of 32-bit values.
    [[nodiscard]] constexpr std::int64_t area() const {
        return static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height);
    }
    // "4K UHD" for 3840 × 2160, otherwise "<width> × <height>".
    [[nodiscard]] std::string label() const;

    friend constexpr bool operator==(const VideoSize&, const VideoSize&) = default;
    // Ordered by area only: two different sizes of equal area are neither less nor greater.
    friend constexpr bool operator<(const VideoSize& a, const VideoSize& b) { return a.area() < b.area(); }
    friend constexpr bool operator<=(const VideoSize& a, const VideoSize& b) { return a.area() <= b.area(); }
    friend constexpr bool operator>(const VideoSize& a, const VideoSize& b) { return a.area() > b.area(); }
    friend constexpr bool operator>=(const VideoSize& a, const VideoSize& b) { return a.area() >= b.area(); }
};

// One size and whole frame rate the user can record with.
struct VideoMode {
    VideoSize size;
    std::int32_t fps = 0;

    // "<width>x<height>@<fps>", as logs print a mode and the command line's --mode takes it.
    [[nodiscard]] std::string text() const;

    friend constexpr bool operator==(const VideoMode&, const VideoMode&) = default;
};

// The mode order: smallest picture area first; within one size, lowest frame rate first.
[[nodiscard]] bool modeOrder(const VideoMode& a, const VideoMode& b);

// Sorts modes in the mode order (stable).
void sortModes(std::vector<VideoMode>& modes);

}  // namespace velvane::engine

template <>
struct std::hash<velvane::engine::VideoSize> {
    std::size_t operator()(const velvane::engine::VideoSize& s) const noexcept {
        const auto w = static_cast<std::uint32_t>(s.width);
        const auto h = static_cast<std::uint32_t>(s.height);
        return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(w) << 32) | h);
    }
};

template <>
struct std::hash<velvane::engine::VideoMode> {
    std::size_t operator()(const velvane::engine::VideoMode& m) const noexcept {
        const std::size_t h = std::hash<velvane::engine::VideoSize>{}(m.size);
        return h ^ (std::hash<std::int32_t>{}(m.fps) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
