#pragma once

// The built-in virtual camera: a live source element that stands in for a camera on machines
// without one (and in tests), with a format table modelled on a phone camera.
//
// The picture is a fixed test card with a marker that sweeps across it once every two seconds and
// the frame's running time and number written on it, so dropped or frozen frames show. It is cheap:
// frames are kept in a small recycled set, each rendered in full once, and afterwards only the
// marker and the text are redrawn (after restoring the few pixels drawn there the previous time).

#include <gst/gst.h>

#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/gst/capture/caps_formats.h"

namespace velvane::platform::gst {

// One row of a virtual camera's format table.
struct VirtualFormat {
    CameraFormat format;        // raw I420 frames, one rate range
    bool binned = false;
    bool movieOutput = true;    // false: a photo-only format that the movie output refuses
};

// The factory name of the source element (registered by registerVirtualCameraElement).
inline constexpr const char* kVirtualCameraElement = "velvanevirtualcamera";

// The formats of the virtual camera at a position (back or front), in the order it lists them.
[[nodiscard]] const std::vector<VirtualFormat>& virtualCameraFormats(CameraPosition position);
[[nodiscard]] std::string virtualCameraName(CameraPosition position);
[[nodiscard]] inline const char* virtualMicrophoneName() { return "Virtual Microphone (test tone)"; }

// Registers the element with GStreamer (once per process; later calls do nothing).
// Properties:
//   position           "back" or "front": which format table the element offers (default back)
//   is-live            true: frames come at the negotiated rate, timestamped with the pipeline's
//                      running time; false: as fast as downstream takes them (for measuring cost)
//   fail-after-frames  test hook: after this many more frames the element posts an error and stops
//                      (0: never)
//   stall              test hook: while true, no frames come (a camera that hangs)
void registerVirtualCameraElement();

}  // namespace velvane::platform::gst
