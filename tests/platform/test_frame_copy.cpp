// Pictures copied out of a source that lends its buffers: same pictures and times, the source's
// buffer let go at once, and the copies' memory used again once every buffer sharing it is gone.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/gst/frame_copy.h"

namespace {

struct Pipeline {
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    GstElement* sink = nullptr;

    explicit Pipeline(int pictures) {
        gst_init(nullptr, nullptr);
        const std::string description = "videotestsrc name=source pattern=smpte num-buffers=" + std::to_string(pictures) +
                                        " ! video/x-raw,format=I420,width=320,height=240,framerate=30/1"
                                        " ! appsink name=sink sync=false max-buffers=1";
        pipeline = gst_parse_launch(description.c_str(), nullptr);
        source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
        sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    }
    ~Pipeline() {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(source);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The next picture, or null at the end (bounded: the source is not live).
    GstBuffer* next() {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
        if (sample == nullptr) return nullptr;
        GstBuffer* buffer = gst_buffer_ref(gst_sample_get_buffer(sample));
        gst_sample_unref(sample);
        return buffer;
    }
};

std::vector<guint8> bytes(GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
    std::vector<guint8> data(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    return data;
}

const void* address(GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return nullptr;
    const void* data = map.data;
    gst_buffer_unmap(buffer, &map);
    return data;
}

// The memory of the picture the source made: it must not reach the sink.
GstPadProbeReturn rememberSourceMemory(GstPad*, GstPadProbeInfo* info, gpointer data) {
    static_cast<std::set<const void*>*>(data)->insert(address(GST_PAD_PROBE_INFO_BUFFER(info)));
    return GST_PAD_PROBE_OK;
}

}  // namespace

TEST(PictureCopy, SamePicturesAndTimesInMemoryOfItsOwnThatIsUsedAgain) {
    constexpr int kPictures = 12;
    Pipeline plain(kPictures);
    Pipeline copied(kPictures);
    ASSERT_NE(plain.pipeline, nullptr);
    ASSERT_NE(copied.pipeline, nullptr);
    GstPad* out = gst_element_get_static_pad(copied.source, "src");
    std::set<const void*> sourceMemory;
    // Added first, so it sees the source's own buffer before the copy replaces it.
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, rememberSourceMemory, &sourceMemory, nullptr);
    velvane::platform::gst::copyPicturesIntoPool(out);
    gst_object_unref(out);
    gst_element_set_state(plain.pipeline, GST_STATE_PLAYING);
    gst_element_set_state(copied.pipeline, GST_STATE_PLAYING);

    std::set<const void*> copyMemory;
    for (int i = 0; i < kPictures; ++i) {
        GstBuffer* expected = plain.next();
        GstBuffer* picture = copied.next();
        ASSERT_NE(expected, nullptr);
        ASSERT_NE(picture, nullptr) << "picture " << i;
        EXPECT_EQ(bytes(picture), bytes(expected)) << "picture " << i;
        EXPECT_EQ(GST_BUFFER_PTS(picture), GST_BUFFER_PTS(expected));
        EXPECT_EQ(GST_BUFFER_DURATION(picture), GST_BUFFER_DURATION(expected));
        EXPECT_EQ(sourceMemory.count(address(picture)), 0u) << "the source's own memory went downstream";
        copyMemory.insert(address(picture));
        // A stage that changes a shared picture's times works on a copy of the buffer that shares
        // its memory; the memory comes back only when both are gone.
        GstBuffer* retimed = gst_buffer_copy(picture);
        gst_buffer_unref(picture);
        gst_buffer_unref(retimed);
        gst_buffer_unref(expected);
    }
    // Only the few pictures in flight at once (one held here, one waiting in the sink, one being
    // pushed) had blocks of their own; the rest used those again.
    EXPECT_LE(copyMemory.size(), 4u);
}
