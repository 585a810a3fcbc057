// Pictures copied out of a source that lends its buffers: same pictures and times, the source's
// buffer let go at once, and the copies' memory used again once every buffer sharing it is gone.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/gst/frame_copy.h"
#include "platform/gst/gst_ref.h"

namespace {

using velvane::platform::gst::BufferRef;
using velvane::platform::gst::ElementRef;
using velvane::platform::gst::PadRef;
using velvane::platform::gst::SampleRef;

struct Pipeline {
    ElementRef pipeline;
    ElementRef source;
    ElementRef sink;

    explicit Pipeline(int pictures) {
        gst_init(nullptr, nullptr);
        const std::string description = "videotestsrc name=source pattern=smpte num-buffers=" + std::to_string(pictures) +
                                        " ! video/x-raw,format=I420,width=320,height=240,framerate=30/1"
                                        " ! appsink name=sink sync=false max-buffers=1";
        pipeline = ElementRef::sink(gst_parse_launch(description.c_str(), nullptr));
        source = ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
        sink = ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    }
    ~Pipeline() { gst_element_set_state(pipeline.get(), GST_STATE_NULL); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The next picture, or null at the end (bounded: the source is not live).
    BufferRef next() {
        const SampleRef sample = SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND));
        return sample ? BufferRef::retain(gst_sample_get_buffer(sample.get())) : BufferRef();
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

// The memory of the pictures the source made (written on its streaming thread, read by the test):
// none of it may reach the sink.
struct SourceMemory {
    std::mutex mutex;
    std::set<const void*> addresses;
    [[nodiscard]] bool holds(const void* address) {
        std::lock_guard lock(mutex);
        return addresses.count(address) > 0;
    }
};

GstPadProbeReturn rememberSourceMemory(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* memory = static_cast<SourceMemory*>(data);
    const void* picture = address(GST_PAD_PROBE_INFO_BUFFER(info));
    std::lock_guard lock(memory->mutex);
    memory->addresses.insert(picture);
    return GST_PAD_PROBE_OK;
}

}  // namespace

TEST(PictureCopy, SamePicturesAndTimesInMemoryOfItsOwnThatIsUsedAgain) {
    constexpr int kPictures = 12;
    Pipeline plain(kPictures);
    Pipeline copied(kPictures);
    ASSERT_TRUE(plain.pipeline);
    ASSERT_TRUE(copied.pipeline);
    const PadRef out = PadRef::adopt(gst_element_get_static_pad(copied.source.get(), "src"));
    SourceMemory sourceMemory;
    // Added first, so it sees the source's own buffer before the copy replaces it.
    gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_BUFFER, rememberSourceMemory, &sourceMemory, nullptr);
    velvane::platform::gst::copyPicturesIntoPool(out.get());
    gst_element_set_state(plain.pipeline.get(), GST_STATE_PLAYING);
    gst_element_set_state(copied.pipeline.get(), GST_STATE_PLAYING);

    std::set<const void*> copyMemory;
    for (int i = 0; i < kPictures; ++i) {
        const BufferRef expected = plain.next();
        const BufferRef picture = copied.next();
        ASSERT_TRUE(expected);
        ASSERT_TRUE(picture) << "picture " << i;
        EXPECT_EQ(bytes(picture.get()), bytes(expected.get())) << "picture " << i;
        EXPECT_EQ(GST_BUFFER_PTS(picture.get()), GST_BUFFER_PTS(expected.get()));
        EXPECT_EQ(GST_BUFFER_DURATION(picture.get()), GST_BUFFER_DURATION(expected.get()));
        EXPECT_FALSE(sourceMemory.holds(address(picture.get()))) << "the source's own memory went downstream";
        copyMemory.insert(address(picture.get()));
        // A stage that changes a shared picture's times works on a copy of the buffer that shares
        // its memory; the memory comes back only when both are gone.
        const BufferRef retimed = BufferRef::adopt(gst_buffer_copy(picture.get()));
    }
    // Only the few pictures in flight at once (one held here, one waiting in the sink, one being
    // pushed) had blocks of their own; the rest used those again.
    EXPECT_LE(copyMemory.size(), 4u);
}
