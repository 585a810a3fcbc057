// The live preview's branch: the size of the frames it hands to the screen, its gate, and that the
// camera's full frames still reach the rest of the pipeline. Real GStreamer; the branch needs no
// display (the screen's renderer does the rest).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>


#include "platform/gst/capture/gst_capture_session.h"
#include "platform/gst/gst_platform.h"
#include "platform/gst/gst_ref.h"
#include "platform/handover.h"
#include "platform/gst/capture/preview_branch.h"
#include "platform/qt/video_picture.h"

namespace velvane::platform::gst {
namespace {

// ---------------------------------------------------------------------------------------------
// Frame size

struct SizeCase {
    PixelSize picture;
    PixelSize box;
    bool turned;
    PixelSize expected;
};

class PreviewFrameSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PreviewFrameSize, FitsThePictureIntoTheBoxWithoutEnlargingIt) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(previewFrameSize(c.picture, c.box, c.turned), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewFrameSize,
    ::testing::Values(
        // The setup screen's box (350 × 262 points) with a turned 1080p picture: the height decides.
        SizeCase{{1920, 1080}, {350, 262}, true, {147, 262}},
        // The same box, picture not turned: the width decides.
        SizeCase{{1920, 1080}, {350, 262}, false, {350, 197}},
        // Twice the pixels per point.
        SizeCase{{1920, 1080}, {700, 524}, false, {700, 394}},
        // A 4 : 3 picture in a 4 : 3 box: exactly the box.
        SizeCase{{1920, 1440}, {400, 300}, false, {400, 300}},
        // Never larger than the camera's picture; turned, its sides swap.
        SizeCase{{640, 480}, {1000, 800}, false, {640, 480}},
        SizeCase{{640, 480}, {1000, 800}, true, {480, 640}},
        // No box yet (not laid out): the picture's own size.
        SizeCase{{1920, 1080}, {0, 0}, false, {1920, 1080}},
        SizeCase{{1920, 1080}, {0, 262}, true, {1080, 1920}},
        // No picture yet: nothing to fix.
        SizeCase{{0, 0}, {350, 262}, false, {0, 0}},
        // A box of one pixel: at least 1 × 1.
        SizeCase{{3840, 2160}, {1, 1}, false, {1, 1}}));

// ---------------------------------------------------------------------------------------------
// The branch in a pipeline

// What a sink received: frames and the last format.
struct SinkWatch {
    std::mutex mutex;
    std::condition_variable wake;
    int frames = 0;
    int width = 0;
    int height = 0;
    std::string memory;  // the caps features ("memory:SystemMemory" for plain memory)
    std::string pixels;  // the raw format

    static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo*, gpointer data) {
        takeOver(data);
        auto* watch = static_cast<SinkWatch*>(data);
        const CapsRef caps = CapsRef::adopt(gst_pad_get_current_caps(pad));
        std::lock_guard lock(watch->mutex);
        ++watch->frames;
        if (caps) {
            const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
            gst_structure_get_int(s, "width", &watch->width);
            gst_structure_get_int(s, "height", &watch->height);
            const char* format = gst_structure_get_string(s, "format");
            watch->pixels = format != nullptr ? format : "";
            const GstCapsFeatures* features = gst_caps_get_features(caps.get(), 0);
            const GlibString text(gst_caps_features_to_string(features));
            watch->memory = text.get() != nullptr ? text.get() : "";
        }
        watch->wake.notify_all();
        return GST_PAD_PROBE_OK;
    }

    void attach(GstElement* sink) {
        const PadRef pad = PadRef::adopt(gst_element_get_static_pad(sink, "sink"));
        handOver(this);
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, onBuffer, this, nullptr);
    }

    // Until a frame of this size arrived (bounded).
    bool waitForSize(int w, int h) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, std::chrono::seconds(10), [&] { return frames > 0 && width == w && height == h; });
    }
    int frameCount() {
        std::lock_guard lock(mutex);
        return frames;
    }
    // The last format seen, as "W × H" and its caps features.
    std::string size() {
        std::lock_guard lock(mutex);
        return std::to_string(width) + " × " + std::to_string(height);
    }
    std::string features() {
        std::lock_guard lock(mutex);
        return memory;
    }
    std::string format() {
        std::lock_guard lock(mutex);
        return pixels;
    }
};

// A live 1920 × 1080 I420 test picture at 30 fps into a tee with two branches: the preview branch
// under test, and a plain sink standing for a recording.
class PreviewBranchPipeline : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initializeGStreamer(); }

    void SetUp() override {
        pipeline = makePipeline("preview-test");
        ElementRef source = makeElement("videotestsrc");
        g_object_set(source.get(), "is-live", TRUE, "pattern", 2 /* black */, nullptr);
        ElementRef filter = makeElement("capsfilter");
        const CapsRef caps = CapsRef::adopt(
            gst_caps_from_string("video/x-raw, format=I420, width=1920, height=1080, framerate=30/1"));
        g_object_set(filter.get(), "caps", caps.get(), nullptr);
        tee = makeElement("tee");
        ElementRef queue = makeElement("queue");
        recordingSink = makeElement("fakesink");
        g_object_set(recordingSink.get(), "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add_many(asBin(pipeline.get()), source.get(), filter.get(), tee.get(), queue.get(), recordingSink.get(), nullptr);
        ASSERT_TRUE(gst_element_link_many(source.get(), filter.get(), tee.get(), queue.get(), recordingSink.get(), nullptr));
        recording.attach(recordingSink.get());

        previewSink = makeElement("fakesink");
        // Like the screen's sink: no waiting for a first frame, which a closed gate never lets through.
        g_object_set(previewSink.get(), "sync", FALSE, "async", FALSE, nullptr);
        preview.attach(previewSink.get());
        branch = PreviewBranch::create("velvane-preview-test", previewSink);
        ASSERT_TRUE(branch);
        gst_bin_add(asBin(pipeline.get()), branch->bin());
        const PadRef teePad = PadRef::adopt(gst_element_request_pad_simple(tee.get(), "src_%u"));
        const PadRef branchPad = PadRef::adopt(gst_element_get_static_pad(branch->bin(), "sink"));
        ASSERT_EQ(gst_pad_link(teePad.get(), branchPad.get()), GST_PAD_LINK_OK);
        teePads.push_back(teePad);
    }

    void TearDown() override {
        if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        for (const PadRef& pad : teePads) gst_element_release_request_pad(tee.get(), pad.get());
    }

    void play() {
        ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        const BusRef bus = BusRef::adopt(gst_element_get_bus(pipeline.get()));
        const MessageRef error = MessageRef::adopt(
            gst_bus_timed_pop_filtered(bus.get(), 500 * GST_MSECOND, GST_MESSAGE_ERROR));
        if (error) {
            GError* raw = nullptr;
            gst_message_parse_error(error.get(), &raw, nullptr);
            const ErrorRef e = ErrorRef::adopt(raw);
            FAIL() << "the pipeline failed: " << (e ? e->message : "?");
        }
    }

    ElementRef pipeline;
    ElementRef tee;
    ElementRef recordingSink;
    ElementRef previewSink;
    std::vector<PadRef> teePads;
    std::unique_ptr<PreviewBranch> branch;
    SinkWatch recording;
    SinkWatch preview;
};

TEST_F(PreviewBranchPipeline, DeliversSmallRgbFramesWhileTheRecordingGetsTheFullPicture) {
    branch->setPicture({1920, 1080});
    branch->setTurned(true);
    branch->setBox({350, 262});
    ASSERT_NO_FATAL_FAILURE(play());
    EXPECT_TRUE(preview.waitForSize(147, 262)) << preview.size();
    EXPECT_EQ(preview.features(), "memory:SystemMemory");
    // The camera's I420 becomes RGB in the scaler, on the small frame: the item uploads it as it is.
    EXPECT_EQ(preview.format(), "RGBx");
    EXPECT_TRUE(recording.waitForSize(1920, 1080)) << recording.size();
    EXPECT_EQ(recording.features(), "memory:SystemMemory");

    // The window grows, the picture is no longer turned: the branch follows, the recording does not.
    branch->setBox({700, 524});
    EXPECT_TRUE(preview.waitForSize(295, 524)) << preview.size();
    branch->setTurned(false);
    EXPECT_TRUE(preview.waitForSize(700, 394)) << preview.size();
    EXPECT_EQ(recording.size(), "1920 × 1080");
}

TEST_F(PreviewBranchPipeline, NothingPassesTheGateWhileHiddenAndFramesComeBackWhenShown) {
    branch->setPicture({1920, 1080});
    branch->setBox({320, 240});
    branch->setShown(false);
    ASSERT_NO_FATAL_FAILURE(play());
    // The recording side runs on: wait for a dozen of its frames, the preview must have none.
    {
        std::unique_lock lock(recording.mutex);
        ASSERT_TRUE(recording.wake.wait_for(lock, std::chrono::seconds(10), [&] { return recording.frames >= 12; }));
    }
    EXPECT_EQ(preview.frameCount(), 0);

    branch->setShown(true);
    EXPECT_TRUE(preview.waitForSize(320, 180)) << preview.size();

    // Hidden again: at most the frame already inside the branch still arrives.
    branch->setShown(false);
    const int before = preview.frameCount();
    const int recorded = recording.frameCount();
    {
        std::unique_lock lock(recording.mutex);
        ASSERT_TRUE(recording.wake.wait_for(lock, std::chrono::seconds(10), [&] { return recording.frames >= recorded + 12; }));
    }
    EXPECT_LE(preview.frameCount(), before + 1);
}

// A preview joining a camera that already runs (the screen's item comes after the session has
// started) must not stop the camera. To make the moment certain, the tee's new pad is held, as it
// is linked, until the tee has pushed a frame through it and the next frame has come.
struct HeldLink {
    SinkWatch pushed;       // frames the tee sent into the new pad while it was held
    bool sawTwo = false;

    static void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
        g_signal_connect(pad, "linked", G_CALLBACK(onLinked), data);
    }
    static void onLinked(GstPad* pad, GstPad*, gpointer data) {
        takeOver(data);
        auto* held = static_cast<HeldLink*>(data);
        handOver(&held->pushed);
        const gulong probe = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, SinkWatch::onBuffer, &held->pushed, nullptr);
        {
            std::unique_lock lock(held->pushed.mutex);
            held->sawTwo = held->pushed.wake.wait_for(lock, std::chrono::seconds(2), [&] { return held->pushed.frames >= 2; });
        }
        gst_pad_remove_probe(pad, probe);
    }
};

TEST(PreviewBranchJoin, ARunningCameraKeepsDeliveringWhileTheBranchJoins) {
    initializeGStreamer();
    const ElementRef pipeline = makePipeline("preview-join-test");
    ElementRef source = makeElement("videotestsrc");
    g_object_set(source.get(), "is-live", TRUE, nullptr);
    ElementRef filter = makeElement("capsfilter");
    const CapsRef caps =
        CapsRef::adopt(gst_caps_from_string("video/x-raw, format=I420, width=320, height=240, framerate=30/1"));
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
    ElementRef tee = makeElement("tee");
    g_object_set(tee.get(), "allow-not-linked", TRUE, nullptr);
    ElementRef queue = makeElement("queue");
    g_object_set(queue.get(), "leaky", 2 /* downstream */, nullptr);
    ElementRef drain = makeElement("fakesink");
    g_object_set(drain.get(), "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add_many(asBin(pipeline.get()), source.get(), filter.get(), tee.get(), queue.get(), drain.get(), nullptr);
    ASSERT_TRUE(gst_element_link_many(source.get(), filter.get(), tee.get(), queue.get(), drain.get(), nullptr));
    SinkWatch camera;
    camera.attach(tee.get());
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    {
        std::unique_lock lock(camera.mutex);
        ASSERT_TRUE(camera.wake.wait_for(lock, std::chrono::seconds(10), [&] { return camera.frames >= 3; }));
    }

    const ElementRef previewSink = makeElement("fakesink");
    g_object_set(previewSink.get(), "sync", FALSE, "async", FALSE, nullptr);
    SinkWatch preview;
    preview.attach(previewSink.get());
    const auto branch = PreviewBranch::create("velvane-preview-join", previewSink);
    ASSERT_TRUE(branch);
    branch->setPicture({320, 240});
    branch->setBox({160, 120});
    ASSERT_NE(gst_element_set_state(branch->bin(), GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
    HeldLink held;
    handOver(&held);
    const gulong padAdded = g_signal_connect(tee.get(), "pad-added", G_CALLBACK(HeldLink::onPadAdded), &held);
    const PadRef teePad = branch->join(pipeline.get(), tee.get());
    g_signal_handler_disconnect(tee.get(), padAdded);
    takeOver(&held);

    ASSERT_TRUE(teePad);
    EXPECT_TRUE(held.sawTwo) << "the camera stopped when the branch was linked";
    const int before = camera.frameCount();
    {
        std::unique_lock lock(camera.mutex);
        EXPECT_TRUE(camera.wake.wait_for(lock, std::chrono::seconds(10), [&] { return camera.frames >= before + 10; }))
            << "the camera delivers on after the branch joined";
    }
    EXPECT_TRUE(preview.waitForSize(160, 120)) << preview.size();

    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    gst_element_release_request_pad(tee.get(), teePad.get());
}

// ---------------------------------------------------------------------------------------------
// The preview of a real capture session while its camera changes

// A preview item as the session sees one: the picture item the setup screen has.
class SinkSurface final : public PreviewSurface {
public:
    [[nodiscard]] void* nativeItem() const override { return static_cast<QObject*>(const_cast<qt::VideoPicture*>(&item)); }
    qt::VideoPicture item;
};

// The element that hands the preview's frames to Qt (the one appsink of a session that records
// nothing), or none.
ElementRef previewSinkOf(GstElement* pipeline) {
    const Ref<GstIterator> iterator = Ref<GstIterator>::adopt(gst_bin_iterate_recurse(GST_BIN(pipeline)));
    GValue item = G_VALUE_INIT;
    ElementRef found;
    while (!found && gst_iterator_next(iterator.get(), &item) == GST_ITERATOR_OK) {
        auto* element = static_cast<GstElement*>(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory != nullptr && std::string(GST_OBJECT_NAME(factory)) == "appsink") found = ElementRef::retain(element);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    return found;
}

// The virtual cameras in a session with a preview branch ending in a plain sink, turned and at a
// phone screen's size as on the setup screen.
class SessionPreview : public ::testing::Test {
protected:
    SessionPreview()
        : platform_({}, CameraSource::virtualOnly),
          session_(std::static_pointer_cast<GstCaptureSession>(platform_.makeSession())) {
        interruptionToken_ = session_->addInterruptionObserver([this] { interruptions_.fetch_add(1); });
    }
    // The session goes before the test ends, with all it holds of OpenGL: the virtual display
    // ends after the last test, and a GL window still open then would end the process.
    ~SessionPreview() override {
        session_->removeInterruptionObserver(interruptionToken_);
        if (session_->isRunning()) session_->stopRunning();
        struct Gone {
            std::mutex mutex;
            std::condition_variable wake;
            bool gone = false;
        };
        auto gone = std::make_shared<Gone>();
        auto* held = new std::shared_ptr<Gone>(gone);
        handOver(held);
        g_object_weak_ref(G_OBJECT(session_->pipeline()), [](gpointer data, GObject*) {
            takeOver(data);
            auto* watched = static_cast<std::shared_ptr<Gone>*>(data);
            {
                std::lock_guard lock((*watched)->mutex);
                (*watched)->gone = true;
                (*watched)->wake.notify_all();
            }
            delete watched;
        }, held);
        session_.reset();
        std::unique_lock lock(gone->mutex);
        EXPECT_TRUE(gone->wake.wait_for(lock, std::chrono::seconds(10), [&] { return gone->gone; }))
            << "the session's pipeline outlived the session";
    }

    InputRef cameraInput(CameraPosition position) {
        Result<InputRef> input = platform_.makeDeviceInput(platform_.defaultVideoDevice(position));
        return input.ok() ? input.value() : nullptr;
    }

    // The engine's way: the inputs swapped in one configuration, then the mode applied in another.
    // (`previous` == `next`: only the mode.)
    void use(const InputRef& previous, const InputRef& next, int width, int height, int fps) {
        if (previous != next) {
            session_->beginConfiguration();
            if (previous) session_->removeInput(*previous);
            ASSERT_TRUE(session_->canAddInput(*next));
            session_->addInput(next);
            session_->commitConfiguration();
        }

        FormatRef format;
        for (const FormatRef& f : next->device()->formats()) {
            if (f->dimensions().width == width && f->dimensions().height == height && !f->isVideoBinned()) format = f;
        }
        ASSERT_TRUE(format) << width << " × " << height;
        const DeviceRef device = next->device();
        session_->beginConfiguration();
        ASSERT_FALSE(device->lockForConfiguration().has_value());
        device->setActiveFormat(format);
        device->setActiveVideoMinFrameDuration({1, fps});
        device->setActiveVideoMaxFrameDuration({1, fps});
        device->unlockForConfiguration();
        session_->commitConfiguration();
    }

    // Bounded: the branch joins on the pipeline thread.
    void attachPreview() {
        session_->attachPreview(surface_);
        session_->setPreviewDisplay(surface_, {true, 390, 520});
        session_->previewConnection()->setVideoRotationAngle(90);
        ElementRef sink;
        for (int i = 0; i < 100 && !sink; ++i) {
            sink = previewSinkOf(session_->pipeline());
            if (!sink) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(sink) << "no preview branch in the session";
        preview_.attach(sink.get());
    }

    // Until `count` more frames reached the preview's sink (bounded).
    bool previewGets(int count, std::chrono::milliseconds limit) {
        std::unique_lock lock(preview_.mutex);
        const int target = preview_.frames + count;
        return preview_.wake.wait_for(lock, limit, [&] { return preview_.frames >= target; });
    }

    GstCapturePlatform platform_;
    std::shared_ptr<GstCaptureSession> session_;
    SinkSurface surface_;
    SinkWatch preview_;
    std::atomic<int> interruptions_{0};
    ObserverToken interruptionToken_ = 0;
};

// Front, back, front, ...: the preview keeps getting pictures after every switch, and the session
// never counts the new camera as silent, also once the time after which a silent camera counts as
// lost has passed on the last one.
TEST_F(SessionPreview, SwitchingCamerasBackAndForthKeepsThePreviewFed) {
    InputRef current = cameraInput(CameraPosition::back);
    ASSERT_TRUE(current);
    ASSERT_NO_FATAL_FAILURE(use(nullptr, current, 1920, 1080, 30));
    ASSERT_NO_FATAL_FAILURE(attachPreview());
    session_->startRunning();
    ASSERT_TRUE(session_->isRunning());
    ASSERT_TRUE(previewGets(5, std::chrono::seconds(10))) << "no preview at the start";

    const InputRef cameras[] = {cameraInput(CameraPosition::front), current};
    for (int i = 0; i < 6; ++i) {
        const InputRef& next = cameras[i % 2];
        ASSERT_NO_FATAL_FAILURE(use(current, next, 1920, 1080, 30)) << "switch " << i;
        current = next;
        ASSERT_TRUE(previewGets(10, std::chrono::seconds(3)))
            << "the preview went dark after switch " << i << " to the " << (i % 2 == 0 ? "front" : "back") << " camera";
    }
    // A mode of another size on the same camera, as the resolution menu does.
    ASSERT_NO_FATAL_FAILURE(use(current, current, 1280, 720, 30));
    ASSERT_TRUE(previewGets(10, std::chrono::seconds(3))) << "the preview went dark after a mode change";

    EXPECT_TRUE(previewGets(30 * 3, GstCaptureSession::kStallTimeout + std::chrono::seconds(3)));
    EXPECT_TRUE(session_->isRunning());
    EXPECT_EQ(interruptions_.load(), 0);
}

}  // namespace
}  // namespace velvane::platform::gst
