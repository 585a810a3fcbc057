#pragma once

#include <optional>
#include <string_view>

namespace velvane::platform::gst {

// The clockwise turn, in degrees (0, 90, 180 or 270), that shows a picture upright, from the value
// of GStreamer's image-orientation tag ("rotate-90"; the demuxer derives it from the track's display
// matrix). Mirrored orientations ("flip-rotate-90") and anything unknown give nullopt: the picture is
// then shown as stored.
[[nodiscard]] std::optional<int> uprightTurn(std::string_view imageOrientation);

}  // namespace velvane::platform::gst
