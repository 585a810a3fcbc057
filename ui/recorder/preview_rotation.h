#pragma once

#include "platform/capture.h"

namespace velvane::ui {

// The preview's one fixed angle: the picture is turned as on a phone held upright.
inline constexpr double kPreviewRotationAngle = 90;

// Turns the preview connection to 90 degrees when it allows that. Does nothing without a
// connection, when the angle already is 90 (so it is not set again), or when 90 is not supported
// (the angle then stays as it is). Run on every refresh of the preview.
void applyPreviewRotation(platform::CaptureConnection* connection);

}  // namespace velvane::ui
