#pragma once

#include <optional>
#include <vector>

#include "engine/video_mode.h"

namespace velvane::ui {

// The choices the setup screen offers, derived afresh from the recorder state's modes each time
// the screen is drawn. Pure functions: nothing is cached.

// The distinct sizes of `modes`, largest picture area first. Sizes of equal area but different
// shape keep the order in which `modes` first lists them.
[[nodiscard]] std::vector<engine::VideoSize> sizeList(const std::vector<engine::VideoMode>& modes);

// The modes of `modes` whose size equals `size`, in `modes` order (lowest frame rate first under
// the mode order); nothing is re-sorted or merged.
[[nodiscard]] std::vector<engine::VideoMode> frameRateList(const std::vector<engine::VideoMode>& modes,
                                                           const engine::VideoSize& size);

// The mode to choose when the user picks `size` while the screen shows frame rate `currentFps`:
// the same rate when the size offers it, otherwise 30 frames per second, otherwise the first
// (lowest) rate offered. None when the size has no modes, in which case nothing is chosen.
[[nodiscard]] std::optional<engine::VideoMode> modeForSize(const std::vector<engine::VideoMode>& modes,
                                                           const engine::VideoSize& size, int currentFps);

}  // namespace velvane::ui
