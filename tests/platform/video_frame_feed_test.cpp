// Frames on their way to Qt's video sink: every format the feed offers is copied plane by plane,
// whatever the strides on either side; a buffer shorter than its format is refused; and frames
// reach a sink on its own thread, or are dropped once it has gone.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gst/gst_platform.h"
#include "platform/gst/gst_ref.h"
#include "platform/gst/video_frame_feed.h"

namespace velvane::platform::gst {
namespace {

// A buffer of `info`'s layout whose every byte tells its plane, row and column.
BufferRef patternBuffer(const GstVideoInfo& info) {
    BufferRef buffer = BufferRef::adopt(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr));
    GstMapInfo map;
    EXPECT_TRUE(gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE));
    for (guint plane = 0; plane < GST_VIDEO_INFO_N_PLANES(&info); ++plane) {
        const gsize start = GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
        const gsize end = plane + 1 < GST_VIDEO_INFO_N_PLANES(&info) ? GST_VIDEO_INFO_PLANE_OFFSET(&info, plane + 1) : map.size;
        for (gsize i = start; i < end; ++i) {
            const gsize offset = i - start;
            const gsize stride = static_cast<gsize>(GST_VIDEO_INFO_PLANE_STRIDE(&info, plane));
            map.data[i] = static_cast<std::uint8_t>(plane * 61 + (offset / stride) * 7 + (offset % stride));
        }
    }
    gst_buffer_unmap(buffer.get(), &map);
    return buffer;
}

struct FormatCase {
    GstVideoFormat format;
    int width;
    int height;
};

class QtFrameCopy : public ::testing::TestWithParam<FormatCase> {
protected:
    static void SetUpTestSuite() { initializeGStreamer(); }
};

TEST_P(QtFrameCopy, EveryRowOfEveryPlaneArrivesAsItWas) {
    const FormatCase& c = GetParam();
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_set_format(&info, c.format, static_cast<guint>(c.width), static_cast<guint>(c.height)));
    const BufferRef buffer = patternBuffer(info);
    QVideoFrame frame = toQtFrame(info, buffer.get());
    ASSERT_TRUE(frame.isValid());
    EXPECT_EQ(frame.size(), QSize(c.width, c.height));
    EXPECT_EQ(frame.pixelFormat(), qtPixelFormat(c.format));

    GstVideoFrame source;
    ASSERT_TRUE(gst_video_frame_map(&source, &info, buffer.get(), GST_MAP_READ));
    ASSERT_TRUE(frame.map(QVideoFrame::ReadOnly));
    ASSERT_EQ(frame.planeCount(), static_cast<int>(GST_VIDEO_FRAME_N_PLANES(&source)));
    int mismatches = 0;
    for (int plane = 0; plane < frame.planeCount(); ++plane) {
        const auto p = static_cast<guint>(plane);
        guint component = 0;
        while (GST_VIDEO_FORMAT_INFO_PLANE(info.finfo, component) != p) ++component;
        // Qt rounds an odd chroma height down; every row it keeps must be the source's.
        const int rows = std::min(GST_VIDEO_FRAME_COMP_HEIGHT(&source, component),
                                  static_cast<int>(frame.mappedBytes(plane) / frame.bytesPerLine(plane)));
        EXPECT_GE(rows, GST_VIDEO_FRAME_COMP_HEIGHT(&source, component) - 1);
        const int rowBytes = GST_VIDEO_FRAME_COMP_WIDTH(&source, component) * GST_VIDEO_FRAME_COMP_PSTRIDE(&source, component);
        const auto* from = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&source, p));
        const std::uint8_t* to = frame.bits(plane);
        for (int row = 0; row < rows; ++row) {
            for (int x = 0; x < rowBytes; ++x) {
                if (from[row * GST_VIDEO_FRAME_PLANE_STRIDE(&source, p) + x] != to[row * frame.bytesPerLine(plane) + x]) ++mismatches;
            }
        }
    }
    frame.unmap();
    gst_video_frame_unmap(&source);
    EXPECT_EQ(mismatches, 0);
}

// Odd sizes give rows whose strides differ between GStreamer (rounded to 4) and Qt.
INSTANTIATE_TEST_SUITE_P(Formats, QtFrameCopy,
                         ::testing::Values(FormatCase{GST_VIDEO_FORMAT_I420, 64, 48}, FormatCase{GST_VIDEO_FORMAT_I420, 147, 262},
                                           FormatCase{GST_VIDEO_FORMAT_I420, 148, 263}, FormatCase{GST_VIDEO_FORMAT_NV12, 148, 263},
                                           FormatCase{GST_VIDEO_FORMAT_NV12, 147, 262}, FormatCase{GST_VIDEO_FORMAT_YUY2, 147, 31},
                                           FormatCase{GST_VIDEO_FORMAT_UYVY, 18, 2}, FormatCase{GST_VIDEO_FORMAT_RGBA, 147, 5},
                                           FormatCase{GST_VIDEO_FORMAT_BGRx, 3, 3}));

TEST(QtFrame, RefusesWhatItCannotCopySafely) {
    initializeGStreamer();
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, 64, 48));
    // A buffer one row short of what its format says.
    const BufferRef shortBuffer = BufferRef::adopt(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info) - 64, nullptr));
    EXPECT_FALSE(toQtFrame(info, shortBuffer.get()).isValid());
    // A format Qt is not handed.
    GstVideoInfo other;
    ASSERT_TRUE(gst_video_info_set_format(&other, GST_VIDEO_FORMAT_v210, 48, 4));
    const BufferRef buffer = patternBuffer(other);
    EXPECT_FALSE(toQtFrame(other, buffer.get()).isValid());
    EXPECT_EQ(qtPixelFormat(GST_VIDEO_FORMAT_v210), std::nullopt);
}

// A test picture into the feed, the sink on this (main) thread.
class FeedPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        initializeGStreamer();
        pipeline = makePipeline("feed-test");
        ElementRef source = makeElement("videotestsrc");
        g_object_set(source.get(), "is-live", TRUE, "pattern", 4 /* red */, nullptr);
        ElementRef filter = makeElement("capsfilter");
        const CapsRef caps = CapsRef::adopt(gst_caps_from_string("video/x-raw, format=NV12, width=96, height=64, framerate=30/1"));
        g_object_set(filter.get(), "caps", caps.get(), nullptr);
        target = std::make_unique<QVideoSink>();
        ElementRef sink = makeVideoFrameSink(target.get(), false);
        ASSERT_TRUE(sink);
        gst_bin_add_many(asBin(pipeline.get()), source.get(), filter.get(), sink.get(), nullptr);
        ASSERT_TRUE(gst_element_link_many(source.get(), filter.get(), sink.get(), nullptr));
        QObject::connect(target.get(), &QVideoSink::videoFrameChanged, [this](const QVideoFrame& frame) { frames.push_back(frame); });
    }
    void TearDown() override {
        if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
    // Runs this thread's events until `done` (bounded: 10 s).
    template <class F>
    bool runUntil(F done) {
        const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        while (!done() && g_get_monotonic_time() < end) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done();
    }

    ElementRef pipeline;
    std::unique_ptr<QVideoSink> target;
    std::vector<QVideoFrame> frames;
};

TEST_F(FeedPipeline, FramesReachTheSinkOnItsThreadInTheirOwnFormat) {
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    ASSERT_TRUE(runUntil([&] { return frames.size() >= 3; }));
    QVideoFrame frame = frames.back();
    EXPECT_EQ(frame.pixelFormat(), QVideoFrameFormat::Format_NV12);
    EXPECT_EQ(frame.size(), QSize(96, 64));
    // Red in limited-range BT.601: Y about 81.
    ASSERT_TRUE(frame.map(QVideoFrame::ReadOnly));
    EXPECT_NEAR(frame.bits(0)[0], 81, 3);
    frame.unmap();
}

TEST_F(FeedPipeline, ASinkThatGoesAwayWhileFramesComeIsLeftAlone) {
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    ASSERT_TRUE(runUntil([&] { return !frames.empty(); }));
    target.reset();  // the screen's item goes; the camera runs on
    const std::size_t seen = frames.size();
    // Frames keep coming into the sink for a while: nothing may reach the gone target.
    const BusRef bus = BusRef::adopt(gst_element_get_bus(pipeline.get()));
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 30);
    EXPECT_EQ(frames.size(), seen);
    const MessageRef error = MessageRef::adopt(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
    EXPECT_FALSE(error);
}

}  // namespace
}  // namespace velvane::platform::gst

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
