// Frames on their way to the picture item: each row is copied, whatever the strides on either
// side; a buffer shorter than its format is refused, and so is a format the item does not take;
// the item fits the picture into its box; and frames reach an item on its own thread, or are
// dropped once it has gone.

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickWindow>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gst/gst_platform.h"
#include "platform/gst/gst_ref.h"
#include "platform/gst/video_frame_feed.h"
#include "platform/qt/video_picture.h"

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
    int width;
    int height;
};

class QtImageCopy : public ::testing::TestWithParam<FormatCase> {
protected:
    static void SetUpTestSuite() { initializeGStreamer(); }
};

TEST_P(QtImageCopy, EveryRowArrivesAsItWas) {
    const FormatCase& c = GetParam();
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_set_format(&info, GST_VIDEO_FORMAT_RGBx, static_cast<guint>(c.width), static_cast<guint>(c.height)));
    // Rows padded beyond their pixels on GStreamer's side: the padding must not reach the picture.
    info.stride[0] = c.width * 4 + 12;
    info.size = static_cast<gsize>(info.stride[0]) * static_cast<gsize>(c.height);
    const BufferRef buffer = patternBuffer(info);
    const QImage picture = toQtImage(info, buffer.get());
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(c.width, c.height));
    EXPECT_EQ(picture.format(), QImage::Format_RGBX8888);

    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(buffer.get(), &map, GST_MAP_READ));
    int mismatches = 0;
    for (int row = 0; row < c.height; ++row) {
        const std::uint8_t* to = picture.constScanLine(row);
        for (int x = 0; x < c.width * 4; ++x) {
            if (map.data[row * info.stride[0] + x] != to[x]) ++mismatches;
        }
    }
    gst_buffer_unmap(buffer.get(), &map);
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, QtImageCopy,
                         ::testing::Values(FormatCase{64, 48}, FormatCase{147, 262}, FormatCase{148, 263}, FormatCase{3, 3},
                                           FormatCase{1, 1}));

TEST(QtImage, RefusesWhatItCannotCopySafely) {
    initializeGStreamer();
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_set_format(&info, GST_VIDEO_FORMAT_RGBx, 64, 48));
    // A buffer one row short of what its format says.
    const BufferRef shortBuffer = BufferRef::adopt(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info) - 256, nullptr));
    EXPECT_TRUE(toQtImage(info, shortBuffer.get()).isNull());
    // Formats the item is not handed: YUV, and RGB of another byte order.
    for (const GstVideoFormat format : {GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_BGRx, GST_VIDEO_FORMAT_v210}) {
        GstVideoInfo other;
        ASSERT_TRUE(gst_video_info_set_format(&other, format, 48, 4));
        const BufferRef buffer = patternBuffer(other);
        EXPECT_TRUE(toQtImage(other, buffer.get()).isNull()) << gst_video_format_to_string(format);
        EXPECT_EQ(qtImageFormat(format), std::nullopt);
    }
}

// Where the item draws a picture: whole, as large as fits, centred; bars where the shapes differ.
TEST(FittedPicture, KeepsTheShapeInsideTheBox) {
    struct Case {
        QSizeF picture;
        QRectF box;
        QRectF drawn;
    };
    const Case cases[] = {
        {{1080, 1920}, {0, 0, 148, 263}, {0.03125, 0, 147.9375, 263}},  // a turned camera picture in the setup box
        {{1920, 1080}, {0, 0, 148, 263}, {0, 89.875, 148, 83.25}},             // upright: bars above and below
        {{100, 100}, {10, 20, 300, 100}, {110, 20, 100, 100}},                 // bars left and right, the box's origin kept
        {{50, 25}, {0, 0, 400, 400}, {0, 100, 400, 200}},                      // a smaller picture is enlarged to fit
        {{0, 0}, {0, 0, 100, 100}, {}},                                         // no picture yet
        {{100, 100}, {0, 0, 0, 50}, {}},                                        // a box not laid out yet
    };
    for (const Case& c : cases) {
        const QRectF drawn = qt::fittedPictureRect(c.picture, c.box);
        EXPECT_NEAR(drawn.x(), c.drawn.x(), 0.01) << c.picture.width() << "x" << c.picture.height();
        EXPECT_NEAR(drawn.y(), c.drawn.y(), 0.01) << c.picture.width() << "x" << c.picture.height();
        EXPECT_NEAR(drawn.width(), c.drawn.width(), 0.01) << c.picture.width() << "x" << c.picture.height();
        EXPECT_NEAR(drawn.height(), c.drawn.height(), 0.01) << c.picture.width() << "x" << c.picture.height();
        EXPECT_TRUE(c.box.adjusted(-0.001, -0.001, 0.001, 0.001).contains(drawn) || drawn.isEmpty());
    }
}

// The item in a window: a picture is drawn whole inside the item, with bars where the shapes
// differ, and counts as shown only once the window drew it (not when it merely arrived).
TEST(VideoPictureItem, DrawsThePictureFittedAndSaysSoOnlyOnceDrawn) {
    QQuickWindow window;
    window.setColor(Qt::black);
    window.resize(200, 100);
    qt::VideoPicture item(window.contentItem());
    item.setSize(QSizeF(200, 100));
    int shown = 0;
    QObject::connect(&item, &qt::VideoPicture::pictureShown, [&] { ++shown; });

    QImage picture(40, 40, QImage::Format_RGBX8888);  // square: bars left and right
    picture.fill(QColor(255, 0, 0));
    item.setPicture(picture);
    QCoreApplication::processEvents();
    EXPECT_EQ(item.pictureCount(), 1);
    EXPECT_EQ(shown, 0) << "received, not drawn yet";

    const QImage drawn = window.grabWindow();
    ASSERT_FALSE(drawn.isNull());
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 1);
    const auto at = [&](int x, int y) { return drawn.pixelColor(x * drawn.width() / 200, y * drawn.height() / 100); };
    EXPECT_GT(at(100, 50).red(), 230) << "the picture in the middle";
    EXPECT_GT(at(55, 5).red(), 230) << "its corner, enlarged to the item's height";
    EXPECT_LT(at(40, 50).red(), 25) << "a bar on the left";
    EXPECT_LT(at(160, 50).red(), 25) << "a bar on the right";

    // Drawn again without a new picture, also in a scene made anew: not shown again.
    (void)window.grabWindow();
    item.setParentItem(nullptr);
    (void)window.grabWindow();
    item.setParentItem(window.contentItem());
    (void)window.grabWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 1);
    // The next picture is.
    item.setPicture(picture);
    (void)window.grabWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 2);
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
        target = std::make_unique<qt::VideoPicture>();
        ElementRef sink = makeVideoFrameSink(target.get(), false);
        ASSERT_TRUE(sink);
        // The camera's YUV, converted before the sink as the preview branch does.
        ElementRef convert = makeElement("videoconvertscale");
        gst_bin_add_many(asBin(pipeline.get()), source.get(), filter.get(), convert.get(), sink.get(), nullptr);
        ASSERT_TRUE(gst_element_link_many(source.get(), filter.get(), convert.get(), sink.get(), nullptr));
        QObject::connect(target.get(), &qt::VideoPicture::pictureReceived, [this] { frames.push_back(target->picture()); });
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
    std::unique_ptr<qt::VideoPicture> target;
    std::vector<QImage> frames;
};

TEST_F(FeedPipeline, FramesReachTheItemOnItsThreadAsRgb) {
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    ASSERT_TRUE(runUntil([&] { return frames.size() >= 3; }));
    const QImage& picture = frames.back();
    EXPECT_EQ(picture.format(), QImage::Format_RGBX8888);
    EXPECT_EQ(picture.size(), QSize(96, 64));
    EXPECT_EQ(target->pictureCount(), static_cast<qint64>(frames.size()));
    // The camera's red, converted from its YUV on the way.
    const QColor colour = picture.pixelColor(40, 30);
    EXPECT_GT(colour.red(), 230);
    EXPECT_LT(colour.green(), 25);
    EXPECT_LT(colour.blue(), 25);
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
