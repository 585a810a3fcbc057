#include "engine/video_mode.h"

#include <algorithm>
#include <tuple>

namespace velvane::engine {

std::string VideoSize::label() const {
    if (width == 3840 && height == 2160) return "4K UHD";
    return std::to_string(width) + " \u00D7 " + std::to_string(height);
}

std::string VideoMode::text() const {
    return std::to_string(size.width) + "x" + std::to_string(size.height) + "@" + std::to_string(fps);
}

bool modeOrder(const VideoMode& a, const VideoMode& b) {
    if (a.size == b.size) return a.fps < b.fps;
    return a.size < b.size;
}

void sortModes(std::vector<VideoMode>& modes) {
    // modeOrder treats different sizes of equal area as tied, and that tie is not transitive
    // (1920 × 1080 at 60 ties with 1080 × 1920 at 30, which ties with 1920 × 1080 at 30, yet the
    // first and last are ordered). A sort needs a strict weak order, so ties of area are broken by
    // width, then height: the result still follows modeOrder wherever modeOrder decides, and sizes of
    // equal area always come out in the same order.
    std::stable_sort(modes.begin(), modes.end(), [](const VideoMode& a, const VideoMode& b) {
        return std::make_tuple(a.size.area(), a.size.width, a.size.height, a.fps) <
               std::make_tuple(b.size.area(), b.size.width, b.size.height, b.fps);
    });
}

}  // namespace velvane::engine
