#pragma once

// Which stage of the preview branch should make the picture small, decided by who draws with
// OpenGL on this machine: a graphics processor, or the processor itself (Mesa's llvmpipe, softpipe
// or swrast, as under a virtual display or in a virtual machine without 3D).

#include <string_view>

#include "platform/gst/capture/preview_branch.h"

class QObject;

namespace velvane::platform::gst {

// True for the renderer names (GL_RENDERER) of OpenGL done in software.
[[nodiscard]] bool isSoftwareRenderer(std::string_view renderer);

// Asks OpenGL once, with a short-lived context of the toolkit's own kind on the item's screen, who
// renders. Main thread (the item is a video item in a window). When no context can be made the
// processor does the scaling, which is never the expensive choice by much.
[[nodiscard]] PreviewScaling previewScalingFor(const QObject* videoItem);

}  // namespace velvane::platform::gst
