#include "platform/gst/gst_debug.h"

#include <string>

namespace velvane::platform::gst {

GstDebugCategory* debugCategory() {
    // GStreamer keeps its categories for the whole process; this one is made once, by whichever thread
    // logs first.
    static GstDebugCategory* const category =
        _gst_debug_category_new("velvane", 0, "Velvane: capture session, recording branch, movie output");
    return category;
}

void dumpGraph(GstElement* pipeline, const char* what) {
    if (pipeline == nullptr || !GST_IS_BIN(pipeline)) return;
    const std::string name = std::string("velvane-") + what;
    VELVANE_INFO("pipeline graph %s (written when GST_DEBUG_DUMP_DOT_DIR is set)", name.c_str());
    GST_DEBUG_BIN_TO_DOT_FILE_WITH_TS(GST_BIN(pipeline), GST_DEBUG_GRAPH_SHOW_ALL, name.c_str());
}

}  // namespace velvane::platform::gst
