/*
 * Derives the size and frame rate choices from one flat list of modes: sizeList() reduces it to
 * distinct sizes, frameRateList() filters it by one size, and modeForSize() picks from that
 * filtered list.
 */
#include "ui/recorder/mode_lists.h"

#include <algorithm>

namespace velvane::ui {

using engine::VideoMode;
using engine::VideoSize;

std::vector<VideoSize> sizeList(const std::vector<VideoMode>& modes) {
    std::vector<VideoSize> sizes;
    for (const VideoMode& mode : modes) {
        // Only the first mode of a size adds it: 1280x720 at 30, 1920x1080 at 30 and 1280x720 at
        // 60 give two sizes, which the sort then turns round to put 1920x1080 first.
        if (std::find(sizes.begin(), sizes.end(), mode.size) == sizes.end()) sizes.push_back(mode.size);
    }
    // Stable, so sizes of equal area stay in first-seen order rather than an arbitrary one.
    std::stable_sort(sizes.begin(), sizes.end(),
                     [](const VideoSize& a, const VideoSize& b) { return a.area() > b.area(); });
    return sizes;
}

std::vector<VideoMode> frameRateList(const std::vector<VideoMode>& modes, const VideoSize& size) {
    std::vector<VideoMode> rates;
    std::copy_if(modes.begin(), modes.end(), std::back_inserter(rates),
                 [&](const VideoMode& mode) { return mode.size == size; });
    return rates;
}

std::optional<VideoMode> modeForSize(const std::vector<VideoMode>& modes, const VideoSize& size,
                                     int currentFps) {
    const std::vector<VideoMode> candidates = frameRateList(modes, size);
    if (candidates.empty()) return std::nullopt;
    const auto withRate = [&](int fps) {
        return std::find_if(candidates.begin(), candidates.end(),
                            [fps](const VideoMode& mode) { return mode.fps == fps; });
    };
    // With rates 24, 30 and 60, a current rate of 60 is kept and 50 falls back to 30; with only 15
    // and 24, 50 gives 15.
    if (auto same = withRate(currentFps); same != candidates.end()) return *same;
    if (auto thirty = withRate(30); thirty != candidates.end()) return *thirty;
    return candidates.front();
}

}  // namespace velvane::ui
