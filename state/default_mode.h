#pragma once

#include <optional>
#include <vector>

#include "engine/video_mode.h"

namespace velvane::state {

// The mode a freshly selected camera starts with. `modes` is in the mode order (smallest area
// first, lowest frame rate first within a size):
// 1. 1920 × 1080 at 30 frames per second when offered: the usual recording format, even when a
//    larger size also offers 30;
// 2. otherwise the largest size that offers 30 (the last such mode in the mode order);
// 3. otherwise the first mode: the smallest size at its lowest rate;
// 4. none for an empty list.
[[nodiscard]] inline std::optional<engine::VideoMode> defaultMode(const std::vector<engine::VideoMode>& modes) {
    constexpr engine::VideoMode fullHD30{{1920, 1080}, 30};
    for (const engine::VideoMode& mode : modes) {
        if (mode == fullHD30) return mode;
    }
    for (auto it = modes.rbegin(); it != modes.rend(); ++it) {
        if (it->fps == 30) return *it;
    }
    if (!modes.empty()) return modes.front();
    return std::nullopt;
}

}  // namespace velvane::state
