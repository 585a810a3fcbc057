#pragma once

// Velvane's own GStreamer debug category, "velvane": the capture session's steps, what its probes
// see first (a start's first picture and sound) and the movie output's steps are logged through it,
// among GStreamer's own categories (`GST_DEBUG=velvane:5` shows them). And the pipeline graph of a
// session that failed, for GStreamer's tools.

#include <gst/gst.h>

namespace velvane::platform::gst {

// The category, made on first use (after gst_init). Any thread.
[[nodiscard]] GstDebugCategory* debugCategory();

// Writes the pipeline's graph as "<time>-velvane-<what>.dot" into the folder GST_DEBUG_DUMP_DOT_DIR
// named when GStreamer started; nothing when it was not set. On the thread that changes the pipeline.
void dumpGraph(GstElement* pipeline, const char* what);

}  // namespace velvane::platform::gst

#define VELVANE_LOG(level, ...) GST_CAT_LEVEL_LOG(::velvane::platform::gst::debugCategory(), level, nullptr, __VA_ARGS__)
#define VELVANE_DEBUG(...) VELVANE_LOG(GST_LEVEL_DEBUG, __VA_ARGS__)
#define VELVANE_INFO(...) VELVANE_LOG(GST_LEVEL_INFO, __VA_ARGS__)
