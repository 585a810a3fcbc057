// The virtual camera in a real GStreamer capture session: the modes it offers, frames at the chosen
// size and rate, mode changes while running, stop and restart, the interruption notification, the
// microphone and what outputs are told. These run real pipelines in real time (a few seconds).

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/capture_engine.h"
#include "platform/gst/capture/gst_capture_session.h"
#include "platform/gst/gst_platform.h"
#include "platform/handover.h"
#include "platform/gst/capture/virtual_camera.h"

namespace velvane::platform::gst {
namespace {

using namespace std::chrono_literals;
using engine::VideoMode;

// ---------------------------------------------------------------------------------------------
// Helpers

// An output that records what the session told it.
class ProbeOutput final : public MovieFileOutput, public SessionOutputHook {
public:
    // The recording half of the interface is inert: there is no connection, starting and stopping
    // do nothing, and it reports itself as not recording. What matters to the tests is the hook
    // half below.
    [[nodiscard]] ConnectionRef connection(MediaType) const override { return nullptr; }
    [[nodiscard]] bool isRecording() const override { return false; }
    void startRecording(const std::filesystem::path&, std::shared_ptr<RecordingDelegate>) override {}
    void stopRecording() override {}
    void setPartDuration(std::optional<std::chrono::nanoseconds>) override {}
    void setMaxRecordedDuration(std::optional<std::chrono::nanoseconds>) override {}

    void sessionDidAddOutput(SessionTap& session) override {
        note("add");
        // A plain pointer that is not cleared when the output is removed, so it may be used only
        // while the session lives.
        tap = &session;
    }
    void sessionDidRemoveOutput(SessionTap&) override { note("remove"); }
    // A start told while the session does not yet count as running is noted as "start?", which
    // makes an exact comparison of the event list fail.
    void sessionDidStartRunning(SessionTap& t) override { note(t.isRunning() ? "start" : "start?"); }
    void sessionWillStopRunning(SessionTap&) override { note("stop"); }
    void sessionDidCommitConfiguration(SessionTap&) override { note("commit"); }

    // What the session told, in order (a failed session tells "stop" from its own thread).
    [[nodiscard]] std::vector<std::string> events() const {
        // Hands out a copy made under the lock, so a test can search it while the session's own
        // thread goes on noting.
        std::lock_guard lock(mutex_);
        return events_;
    }
    SessionTap* tap = nullptr;

private:
    void note(const char* event) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(event);
    }
    // Mutable because events() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Counts buffers passing a pad, with their timestamps and arrival times.
class FrameCounter {
public:
    // The two times answer different questions: pts tells how evenly the stream is stamped,
    // arrival how fast the frames really come. expectRate checks both.
    struct Frame {
        GstClockTime pts;
        std::chrono::steady_clock::time_point arrival;
    };

    explicit FrameCounter(GstPad* pad) : pad_(PadRef::retain(pad)), state_(std::make_shared<State>()) {
        // The probe keeps its own reference to the state: it may still be running while this object
        // goes away.
        auto* shared = new std::shared_ptr<State>(state_);
        // Comes before the probe is installed, because from the next statement on a streaming
        // thread may already run onBuffer with this pointer.
        handOver(shared);
        // GStreamer calls the last argument when it has finished with the probe, and that deletes
        // the heap-allocated shared_ptr. The State itself goes with whichever of the two
        // references is dropped last, the probe's or the counter's.
        id_ = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &FrameCounter::onBuffer, shared, [](gpointer data) {
            takeOver(data);
            delete static_cast<std::shared_ptr<State>*>(data);
        });
    }
    // Needs the pad alive, which is why the constructor retained it instead of keeping the raw
    // pointer.
    ~FrameCounter() { gst_pad_remove_probe(pad_.get(), id_); }
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    // Waits until `count` more frames have arrived; false on timeout.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(state_->mutex);
        // Counts from the moment of the call, not from the start: with 3 frames already recorded,
        // waitFor(5) returns true at 8. The wait gives up the lock while it sleeps, so onBuffer
        // can add frames.
        const std::size_t target = state_->frames.size() + count;
        return state_->wake.wait_for(lock, timeout, [&] { return state_->frames.size() >= target; });
    }

    std::vector<Frame> frames() {
        // A copy, so the caller can index and compare frames while more are being appended.
        std::lock_guard lock(state_->mutex);
        return state_->frames;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::vector<Frame> frames;
    };

    // Runs on the pad's streaming thread. It does no more than record and wake, and its return
    // value lets the buffer travel on, so counting does not change the stream.
    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
        takeOver(data);
        // Dereferenced twice: data points at the heap-allocated shared_ptr, which in turn points
        // at the State.
        State& state = **static_cast<std::shared_ptr<State>*>(data);
        GstBuffer* buffer = gst_pad_probe_info_get_buffer(info);
        std::lock_guard lock(state.mutex);
        state.frames.push_back({GST_BUFFER_PTS(buffer), std::chrono::steady_clock::now()});
        state.wake.notify_all();
        return GST_PAD_PROBE_OK;
    }

    PadRef pad_;
    std::shared_ptr<State> state_;
    gulong id_ = 0;
};

// Waits for interruption notifications.
class InterruptionWatch {
public:
    // The observer captures this object, so the watch must go before the session does. As a local
    // of a test body it does, because the session is a member of the fixture.
    explicit InterruptionWatch(CaptureSession& session) : session_(session) {
        token_ = session.addInterruptionObserver([this] {
            std::lock_guard lock(mutex_);
            // A count and not a flag, so that a test can also demand exactly one interruption, or
            // none.
            ++count_;
            wake_.notify_all();
        });
    }
    ~InterruptionWatch() { session_.removeInterruptionObserver(token_); }

    // The count is never reset, so an interruption that came before this call returns true at
    // once. A test can therefore cause the failure first and wait afterwards without missing it.
    bool waitForOne(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, timeout, [&] { return count_ > 0; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    CaptureSession& session_;
    ObserverToken token_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    int count_ = 0;
};

// What a pad's caps say at one moment. Zeros stand for a pad without caps or a field the caps do
// not hold, so comparing with a real mode then fails instead of reading rubbish.
struct Negotiated {
    int width = 0;
    int height = 0;
    int rateNum = 0;
    int rateDen = 0;
};

Negotiated negotiated(GstPad* pad) {
    Negotiated n;
    // The structure read below is borrowed from these caps, so the reference must be held until
    // the last field has been read.
    const CapsRef caps = CapsRef::adopt(gst_pad_get_current_caps(pad));
    if (!caps) return n;
    const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    gst_structure_get_int(s, "width", &n.width);
    gst_structure_get_int(s, "height", &n.height);
    gst_structure_get_fraction(s, "framerate", &n.rateNum, &n.rateDen);
    return n;
}

// Searches nested bins too, so it does not matter how deep in the pipeline the source sits. The
// result is empty when there is none, and callers assert on it.
ElementRef findVirtualSource(GstElement* pipeline) {
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    const Ref<GstIterator> iterator = Ref<GstIterator>::adopt(it);
    GValue item = G_VALUE_INIT;
    ElementRef found;
    // Anything but OK ends the search, including a resync request because the pipeline's children
    // changed meanwhile.
    while (!found && gst_iterator_next(iterator.get(), &item) == GST_ITERATOR_OK) {
        auto* element = static_cast<GstElement*>(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory != nullptr && std::string(GST_OBJECT_NAME(factory)) == kVirtualCameraElement) {
            // Takes a reference of its own, because resetting the item below drops the one the
            // iterator gave.
            found = ElementRef::retain(element);
        }
        // Empties the value but keeps its type, ready for the next turn; the unset after the loop
        // ends its use.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    return found;
}

// One platform with the virtual cameras and one session per test. The usual order is input, format
// and rate, start; the pad going into the video tee is then where frames are counted and caps are
// read.
class VirtualCameraSession : public ::testing::Test {
protected:
    // The platform gets a callable that hands out output_, so a test holds the same output object
    // the platform would give. Only virtual devices are offered, so the tests do not depend on a
    // camera in the machine.
    VirtualCameraSession()
        : platform_([this] { return output_; }, CameraSource::virtualOnly),
          session_(std::static_pointer_cast<GstCaptureSession>(platform_.makeSession())) {}

    ~VirtualCameraSession() override {
        // The session may be null here, because some tests reset it themselves, and it may have
        // stopped already after a failure.
        if (session_ && session_->isRunning()) session_->stopRunning();
    }

    InputRef cameraInput(CameraPosition position) {
        Result<InputRef> input = platform_.makeDeviceInput(platform_.defaultVideoDevice(position));
        // Not fatal, as the function returns a value: on failure the caller gets null and has to
        // check it.
        EXPECT_TRUE(input.ok());
        return input.ok() ? input.value() : nullptr;
    }

    // The format of the camera in the input with this size (the non-binned one when there are two).
    static FormatRef formatOf(const InputRef& input, int width, int height) {
        FormatRef best;
        for (const FormatRef& f : input->device()->formats()) {
            if (f->dimensions().width != width || f->dimensions().height != height) continue;
            // Prefers the non-binned format whatever the order of the list: a binned 1280 x 720
            // found first is replaced by a non-binned one found later, and not the other way
            // round. Null if no format has the size.
            if (!best || (best->isVideoBinned() && !f->isVideoBinned())) best = f;
        }
        return best;
    }

    // Applies a format and a fixed rate the way the capture engine does.
    void apply(const InputRef& input, int width, int height, MediaTime duration) {
        const DeviceRef device = input->device();
        session_->beginConfiguration();
        // The lock returns an error if it fails, so an empty result means success.
        ASSERT_FALSE(device->lockForConfiguration().has_value());
        const FormatRef format = formatOf(input, width, height);
        ASSERT_TRUE(format);
        device->setActiveFormat(format);
        // Equal shortest and longest durations pin the rate: {1, 60} for both means one frame each
        // 1/60 s.
        device->setActiveVideoMinFrameDuration(duration);
        device->setActiveVideoMaxFrameDuration(duration);
        device->unlockForConfiguration();
        // The device settings are made between begin and commit, so that the session takes format
        // and rate as one change.
        session_->commitConfiguration();
    }

    void addCamera(const InputRef& input) {
        session_->beginConfiguration();
        // A fatal assertion leaves only this function, not the test; callers that want to stop
        // there need ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(session_->canAddInput(*input));
        session_->addInput(input);
        session_->commitConfiguration();
    }

    // The camera at `position` in the session, in a mode, running. Use under ASSERT_NO_FATAL_FAILURE.
    void startCamera(CameraPosition position, int width, int height, MediaTime duration, InputRef* started = nullptr) {
        const InputRef camera = cameraInput(position);
        ASSERT_TRUE(camera);
        // Camera and mode go in as two configurations, both committed before the start, so the
        // pipeline comes up in the mode asked for.
        addCamera(camera);
        apply(camera, width, height, duration);
        session_->startRunning();
        ASSERT_TRUE(session_->isRunning());
        if (started != nullptr) *started = camera;
    }

    GstPad* teeSink() {
        // Found once and kept. The first call needs a camera in the session, as there is no video
        // tee without one, and later calls rely on the tee staying the same through mode changes
        // and restarts.
        if (!teeSink_) teeSink_ = PadRef::adopt(gst_element_get_static_pad(session_->videoTee(), "sink"));
        return teeSink_.get();
    }

    // Frames arrive at the rate asked for: over a second of wall time, and with timestamps spaced by
    // exactly the frame duration.
    void expectRate(double fps, MediaTime duration) {
        FrameCounter counter(teeSink());
        ASSERT_TRUE(counter.waitFor(3, 2s)) << "no frames";
        // Measuring starts at the last frame seen so far, which leaves the start-up out. With 3
        // frames start is 2; after 60 more there are 63, so 63 - 1 - 2 = 60 intervals are divided
        // by the time between their ends.
        const std::size_t start = counter.frames().size() - 1;
        // The cast drops the fraction, so 29.97 fps waits for 29 frames.
        ASSERT_TRUE(counter.waitFor(static_cast<std::size_t>(fps), 3s)) << "too slow";  // a second's worth
        const std::vector<FrameCounter::Frame> frames = counter.frames();
        const double seconds = std::chrono::duration<double>(frames.back().arrival - frames[start].arrival).count();
        const double measured = static_cast<double>(frames.size() - 1 - start) / seconds;
        // Arrival depends on how the machine schedules threads, hence the wide margin: at 60 fps
        // anything from 51 to 69 passes. The timestamps below get no such room.
        EXPECT_NEAR(measured, fps, fps * 0.15) << "over " << seconds << " s";

        // The frame duration in nanoseconds, rounded down: {1, 60} gives 16666666 and {1001,
        // 30000} gives 33366666.
        const GstClockTime step = gst_util_uint64_scale(GST_SECOND, static_cast<guint64>(duration.value),
                                                        static_cast<guint64>(duration.timescale));
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const GstClockTime delta = frames[i].pts - frames[i - 1].pts;
            // Timestamps are whole nanoseconds, so at 60 fps the spacing is 16666666 or 16666667,
            // and one nanosecond is allowed. The smaller is taken from the larger because the type
            // is unsigned and a negative difference would wrap.
            ASSERT_LE(delta > step ? delta - step : step - delta, 1u) << "frame " << i;
        }
    }

    // The order of these members matters: the session is made from the platform, and destruction
    // runs backwards, so the pad goes first, then the session, the platform and the output.
    std::shared_ptr<ProbeOutput> output_ = std::make_shared<ProbeOutput>();
    GstCapturePlatform platform_;
    std::shared_ptr<GstCaptureSession> session_;
    PadRef teeSink_;
};

// ---------------------------------------------------------------------------------------------
// The format table and the catalogue

std::vector<VideoMode> offered(CapturePlatform& platform, CameraPosition position) {
    const DeviceRef device = platform.defaultVideoDevice(position);
    std::vector<VideoMode> modes;
    for (const auto& [mode, format] : engine::CaptureEngine::availableModes(*device)) modes.push_back(mode);
    // The expected lists are compared element by element, so both sides need one agreed order.
    engine::sortModes(modes);
    return modes;
}

std::vector<VideoMode> modesOf(int width, int height, std::initializer_list<int> rates) {
    std::vector<VideoMode> modes;
    for (int fps : rates) modes.push_back({{width, height}, fps});
    return modes;
}

// Keeps the parts in the order given, so the callers must list them in the order sortModes
// produces.
std::vector<VideoMode> join(std::initializer_list<std::vector<VideoMode>> parts) {
    std::vector<VideoMode> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(VirtualCameraTable, RearOffersWhatItsFormatsImply) {
    // No way to make an output is given, as the catalogue tests only ask for devices and their
    // formats.
    GstCapturePlatform platform({}, CameraSource::virtualOnly);
    // 1920 x 1440 runs at 29.97 only (no whole rate qualifies); 4032 x 3024 is photo-only.
    const std::vector<VideoMode> expected = join({
        modesOf(640, 480, {1, 15, 24, 25, 30, 48, 50, 60, 90, 100, 120}),
        modesOf(1280, 720, {1, 15, 24, 25, 30, 48, 50, 60}),
        modesOf(1920, 1080, {1, 15, 24, 25, 30, 48, 50, 60}),
        modesOf(3840, 2160, {1, 15, 24, 25, 30}),
    });
    // Compares whole ordered lists, so an extra mode fails just as a missing one does.
    EXPECT_EQ(offered(platform, CameraPosition::back), expected);
    EXPECT_EQ(platform.defaultVideoDevice(CameraPosition::back)->localizedName(), "Virtual Camera (rear)");
}

TEST(VirtualCameraTable, FrontOffersWhatItsFormatsImply) {
    GstCapturePlatform platform({}, CameraSource::virtualOnly);
    // Set against the rear camera, there is no 3840 x 2160, 640 x 480 ends at 60 and the larger
    // sizes end at 30.
    const std::vector<VideoMode> expected = join({
        modesOf(640, 480, {1, 15, 24, 25, 30, 48, 50, 60}),
        modesOf(1280, 720, {1, 15, 24, 25, 30}),
        modesOf(1920, 1080, {1, 15, 24, 25, 30}),
    });
    EXPECT_EQ(offered(platform, CameraPosition::front), expected);
    EXPECT_EQ(platform.defaultVideoDevice(CameraPosition::front)->localizedName(), "Virtual Camera (front)");
}

TEST(VirtualCameraTable, BinnedTwinsLoseSharedModesToTheNonBinnedFormat) {
    GstCapturePlatform platform({}, CameraSource::virtualOnly);
    for (const CameraPosition position : {CameraPosition::back, CameraPosition::front}) {
        const DeviceRef device = platform.defaultVideoDevice(position);
        const engine::ModeCatalogue catalogue = engine::CaptureEngine::availableModes(*device);
        for (const auto& [mode, format] : catalogue) {
            // Up to 30 fps both twins can run these sizes and the non-binned one must win; above
            // that nothing is checked in this loop.
            const bool sharedWithNonBinned = mode.fps <= 30;
            if ((mode.size == engine::VideoSize{1280, 720} || mode.size == engine::VideoSize{1920, 1080}) &&
                sharedWithNonBinned) {
                EXPECT_FALSE(format->isVideoBinned()) << mode.size.label() << " at " << mode.fps;
            }
        }
        if (position == CameraPosition::back) {
            // The other half of the rule: 1280 x 720 at 60 is left to the binned format. at()
            // throws if the catalogue lacks the mode, which fails the test as well.
            EXPECT_TRUE(catalogue.at({{1280, 720}, 60})->isVideoBinned());
        }
    }
}

TEST(VirtualDevices, BothPositionsAndATestToneMicrophone) {
    GstCapturePlatform platform({}, CameraSource::virtualOnly);
    const DeviceRef back = platform.defaultVideoDevice(CameraPosition::back);
    const DeviceRef front = platform.defaultVideoDevice(CameraPosition::front);
    const DeviceRef microphone = platform.defaultAudioDevice();
    ASSERT_TRUE(back && front && microphone);
    EXPECT_EQ(back->position(), CameraPosition::back);
    EXPECT_EQ(front->position(), CameraPosition::front);
    EXPECT_EQ(microphone->mediaType(), MediaType::audio);
    // A position that names no camera gives null, not some default camera.
    EXPECT_EQ(platform.defaultVideoDevice(CameraPosition::unspecified), nullptr);
    // The same device objects each time: the engine compares formats by identity.
    EXPECT_EQ(platform.defaultVideoDevice(CameraPosition::back), back);
}

// ---------------------------------------------------------------------------------------------
// Running sessions

TEST_F(VirtualCameraSession, PreviewRunsAtTheChosenSizeAndRate) {
    // The mode is given as a duration, 1/60 s, while the caps checked below hold its inverse, the
    // rate 60/1.
    ASSERT_NO_FATAL_FAILURE(startCamera(CameraPosition::back, 1280, 720, {1, 60}));

    const Negotiated n = negotiated(teeSink());
    EXPECT_EQ(n.width, 1280);
    EXPECT_EQ(n.height, 720);
    EXPECT_EQ(n.rateNum, 60);
    EXPECT_EQ(n.rateDen, 1);
    expectRate(60, {1, 60});

    // The session's own description of the stream must agree with what the pad negotiated.
    const std::optional<VideoStreamInfo> stream = session_->videoStream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->width, 1280);
    EXPECT_EQ(stream->frameDuration, (MediaTime{1, 60}));
    EXPECT_TRUE(stream->rotationSupported);
}

TEST_F(VirtualCameraSession, KeepsTheExactRateOfANtscFormat) {
    // A frame lasts 1001/30000 s, about 33.37 ms. Rounding it to 1/30 anywhere on the way would
    // show in the caps, and as a timestamp error far above the one nanosecond allowed.
    ASSERT_NO_FATAL_FAILURE(startCamera(CameraPosition::back, 1920, 1440, {1001, 30000}));
    const Negotiated n = negotiated(teeSink());
    EXPECT_EQ(n.rateNum, 30000);
    EXPECT_EQ(n.rateDen, 1001);
    expectRate(30000.0 / 1001.0, {1001, 30000});
    EXPECT_EQ(session_->videoStream()->frameDuration, (MediaTime{1001, 30000}));
}

TEST_F(VirtualCameraSession, ChangesModeWhileRunning) {
    InterruptionWatch interruptions(*session_);
    InputRef camera;
    ASSERT_NO_FATAL_FAILURE(startCamera(CameraPosition::back, 640, 480, {1, 30}, &camera));
    EXPECT_EQ(negotiated(teeSink()).width, 640);

    // The session is running now, so this commit has to change a live pipeline.
    apply(camera, 1920, 1080, {1, 60});
    EXPECT_TRUE(session_->isRunning());
    FrameCounter counter(teeSink());
    // Two new frames must pass before the caps are read, or the pad could still show the old size.
    ASSERT_TRUE(counter.waitFor(2, 2s));
    const Negotiated n = negotiated(teeSink());
    EXPECT_EQ(n.width, 1920);
    EXPECT_EQ(n.height, 1080);
    EXPECT_EQ(n.rateNum, 60);
    expectRate(60, {1, 60});
    // The watch has been listening since before the start, so a change of mode that passes for a
    // failure, even briefly, is caught here.
    EXPECT_EQ(interruptions.count(), 0);
}

TEST_F(VirtualCameraSession, StopsAndRestarts) {
    ASSERT_NO_FATAL_FAILURE(startCamera(CameraPosition::front, 640, 480, {1, 30}));

    session_->stopRunning();
    EXPECT_FALSE(session_->isRunning());
    GstState state = GST_STATE_VOID_PENDING;
    // A timeout of zero does not wait, so the pipeline must already be down when stopRunning
    // returns.
    gst_element_get_state(session_->pipeline(), &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL);

    session_->startRunning();
    ASSERT_TRUE(session_->isRunning());
    FrameCounter counter(teeSink());
    EXPECT_TRUE(counter.waitFor(10, 2s));
}

TEST_F(VirtualCameraSession, CameraFailureMidStreamInterruptsAndARestartRecovers) {
    InterruptionWatch interruptions(*session_);
    ASSERT_NO_FATAL_FAILURE(startCamera(CameraPosition::back, 640, 480, {1, 30}));

    const ElementRef source = findVirtualSource(session_->pipeline());
    ASSERT_TRUE(source);
    // The suffix matters: g_object_set takes a C variable argument list, which converts nothing to
    // the property's type.
    g_object_set(source.get(), "fail-after-frames", 3u, nullptr);
    ASSERT_TRUE(interruptions.waitForOne(3s));
    // No waiting here: by the time observers are told, the session must already count as stopped.
    EXPECT_FALSE(session_->isRunning());
    EXPECT_EQ(interruptions.count(), 1);

    session_->startRunning();
    EXPECT_TRUE(session_->isRunning());
    FrameCounter counter(teeSink());
    // Nothing was reconfigured and the property was not set back. Five new frames are more than
    // the three set above, so the same setting has not ended the stream again.
    EXPECT_TRUE(counter.waitFor(5, 2s));
}

TEST_F(VirtualCameraSession, CameraThatStopsDeliveringInterrupts) {
    InterruptionWatch interruptions(*session_);
    ASSERT_NO_FATAL_FAILURE(startCamera(CameraPosition::back, 640, 480, {1, 30}));

    const ElementRef source = findVirtualSource(session_->pipeline());
    ASSERT_TRUE(source);
    g_object_set(source.get(), "stall", TRUE, nullptr);
    // The interruption is due only once the stall timeout has run out, so the wait is that long
    // plus a margin.
    ASSERT_TRUE(interruptions.waitForOne(GstCaptureSession::kStallTimeout + 2s));
    EXPECT_FALSE(session_->isRunning());
    session_->stopRunning();  // the hanging source must not hold the stop up
    EXPECT_FALSE(session_->isRunning());
}

// A session that fails stops its pipeline by itself, once its outputs have heard of it: the engine
// only stops a session that still runs, so a failed one must not keep the camera open.
TEST_F(VirtualCameraSession, AFailedSessionReleasesTheCameraByItself) {
    InterruptionWatch interruptions(*session_);
    // Added before the start, so that the output is there to be told when the failed session
    // stops.
    session_->addOutput(output_);
    ASSERT_NO_FATAL_FAILURE(startCamera(CameraPosition::back, 640, 480, {1, 30}));
    const ElementRef source = findVirtualSource(session_->pipeline());
    ASSERT_TRUE(source);
    g_object_set(source.get(), "fail-after-frames", 3u, nullptr);
    ASSERT_TRUE(interruptions.waitForOne(3s));
    EXPECT_EQ(session_->state(), SessionState::failed);

    // Starts as PLAYING so that the loop runs at least once. The stop happens on another thread
    // after the observers were told, hence the polling: 150 turns of 20 ms, about 3 s at most.
    GstState state = GST_STATE_PLAYING;
    for (int i = 0; i < 150 && state != GST_STATE_NULL; ++i) {
        std::this_thread::sleep_for(20ms);
        gst_element_get_state(session_->pipeline(), &state, nullptr, 0);
    }
    EXPECT_EQ(state, GST_STATE_NULL) << "the camera stays open after the failure";
    const auto events = output_->events();
    // The pipeline is down by now, so a "stop" that is still missing here came too late or not at
    // all.
    EXPECT_NE(std::find(events.begin(), events.end(), "stop"), events.end()) << "the outputs were not told first";

    session_->startRunning();  // and it starts again as before
    EXPECT_TRUE(session_->isRunning());
}

// With GST_DEBUG_DUMP_DOT_DIR set when GStreamer starts (the session_graph_dump test sets it), a
// session that fails leaves its pipeline's graph there, for GStreamer's tools; one stopped as
// usual leaves none.
TEST_F(VirtualCameraSession, AFailedSessionLeavesItsGraphWhenAsked) {
    const char* folder = g_getenv("GST_DEBUG_DUMP_DOT_DIR");
    if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "GST_DEBUG_DUMP_DOT_DIR is not set (session_graph_dump sets it)";
    const auto graphs = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // Matches on a part of the name, so whatever stands around it does not matter, and
            // other graphs in the folder are not counted.
            if (entry.path().filename().string().find("velvane-session-failed") != std::string::npos) found.push_back(entry.path());
        }
        return found;
    };
    // The folder may hold graphs from earlier runs, so the test compares numbers and does not
    // expect an empty folder.
    const std::size_t before = graphs().size();

    InterruptionWatch interruptions(*session_);
    ASSERT_NO_FATAL_FAILURE(startCamera(CameraPosition::back, 640, 480, {1, 30}));
    session_->stopRunning();
    EXPECT_EQ(graphs().size(), before) << "a session stopped as usual wrote a graph";

    session_->startRunning();
    ASSERT_TRUE(session_->isRunning());
    const ElementRef source = findVirtualSource(session_->pipeline());
    ASSERT_TRUE(source);
    g_object_set(source.get(), "fail-after-frames", 3u, nullptr);
    ASSERT_TRUE(interruptions.waitForOne(3s));
    // The graph is written on the pipeline thread just before the failure's own stop.
    GstState state = GST_STATE_PLAYING;
    for (int i = 0; i < 150 && state != GST_STATE_NULL; ++i) {
        std::this_thread::sleep_for(20ms);
        gst_element_get_state(session_->pipeline(), &state, nullptr, 0);
    }
    // The graph is written before the stop, so once the pipeline is down the file is complete and
    // can be read.
    ASSERT_EQ(state, GST_STATE_NULL);
    const std::vector<std::filesystem::path> after = graphs();
    ASSERT_EQ(after.size(), before + 1);
    gchar* text = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents(after.back().c_str(), &text, &length, nullptr));
    // Takes over the text GLib allocated, so it is freed on each way out, a failed assertion
    // included.
    const GlibString owned(text);
    const std::string graph(text, length);
    EXPECT_TRUE(graph.starts_with("digraph")) << graph.substr(0, 80);
    EXPECT_NE(graph.find("velvane-video-source"), std::string::npos);
    EXPECT_NE(graph.find("velvane-video-tee"), std::string::npos);
}

// Hides an element factory from GStreamer for as long as it lives, so that making one fails.
class HiddenFactory {
public:
    explicit HiddenFactory(const char* name)
        : feature_(gst_registry_lookup_feature(gst_registry_get(), name)) {
        // The lookup returned a reference of its own, which keeps the feature alive while the
        // registry no longer holds it.
        if (feature_ != nullptr) gst_registry_remove_feature(gst_registry_get(), feature_);
    }
    ~HiddenFactory() {
        if (feature_ == nullptr) return;
        gst_registry_add_feature(gst_registry_get(), feature_);
        // Drops the lookup's reference, only after the registry has the feature back.
        gst_object_unref(feature_);
    }
    // A copy would put the feature back and release it a second time.
    HiddenFactory(const HiddenFactory&) = delete;
    HiddenFactory& operator=(const HiddenFactory&) = delete;
    // False if the factory was not there to begin with. A test has to check it, or it may pass
    // without anything having been hidden.
    [[nodiscard]] bool hidden() const { return feature_ != nullptr; }

private:
    GstPluginFeature* feature_;
};

// A microphone whose source could not be made is made on the next configuration: one failure must
// not leave every later recording silent.
TEST_F(VirtualCameraSession, AMicrophoneThatFailedToOpenIsOpenedNextTime) {
    ASSERT_NO_FATAL_FAILURE(startCamera(CameraPosition::back, 640, 480, {1, 30}));
    const DeviceRef microphone = platform_.defaultAudioDevice();
    ASSERT_TRUE(microphone);
    Result<InputRef> input = platform_.makeDeviceInput(microphone);
    ASSERT_TRUE(input.ok());
    {
        // The block sets how long the factory is missing: gone while the first commit tries to
        // make the source, back before the second.
        HiddenFactory hidden("audiotestsrc");  // the virtual microphone's source
        ASSERT_TRUE(hidden.hidden());
        session_->beginConfiguration();
        session_->addInput(input.value());
        session_->commitConfiguration();
        // The commit goes through without a microphone branch; the absent tee is how the failure
        // shows.
        EXPECT_EQ(session_->audioTee(), nullptr);
    }
    // The input is not added again: it stayed in the session, and an otherwise empty configuration
    // has to be enough to try once more.
    session_->beginConfiguration();  // the next recording commits its configuration again
    session_->commitConfiguration();
    EXPECT_NE(session_->audioTee(), nullptr);
}

// The stall check runs on a thread of its own and may be telling the observers while the session
// goes away: the session must wait for it, or the check goes on with a session that is gone.
TEST_F(VirtualCameraSession, GoingAwayWaitsForAStallCheckUnderWay) {
    // Two signals in opposite directions: told says that the check has reached the observer,
    // release lets the observer return. Between them the session is made to go away.
    std::promise<void> told;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> once{false};
    std::atomic<bool> gone{false};
    std::atomic<bool> goneWhileTelling{false};
    session_->addInterruptionObserver([&, released] {
        // Only the first call takes part, because setting the promise twice would throw.
        if (once.exchange(true)) return;
        told.set_value();
        // Limited, so a test that fails before the release does not hang for good.
        released.wait_for(10s);
        // Read while the observer is still running: true would mean that the session's destructor
        // had returned in the middle of the call.
        goneWhileTelling = gone.load();
    });
    ASSERT_NO_FATAL_FAILURE(startCamera(CameraPosition::back, 640, 480, {1, 30}));
    const ElementRef source = findVirtualSource(session_->pipeline());
    ASSERT_TRUE(source);
    g_object_set(source.get(), "stall", TRUE, nullptr);
    ASSERT_EQ(told.get_future().wait_for(GstCaptureSession::kStallTimeout + 2s), std::future_status::ready);

    // On a thread of its own because the reset is expected to block, and this thread must stay
    // free to release the observer.
    auto goingAway = std::async(std::launch::async, [&] {
        session_.reset();
        // Set only after the reset has returned, that is, after the session has been destroyed.
        gone = true;
    });
    // However long it is given, the session does not finish going away while the check tells.
    EXPECT_EQ(goingAway.wait_for(1s), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(goingAway.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(goneWhileTelling.load());
}

TEST_F(VirtualCameraSession, UnpluggedCameraInterrupts) {
    InterruptionWatch interruptions(*session_);
    InputRef camera;
    ASSERT_NO_FATAL_FAILURE(startCamera(CameraPosition::back, 640, 480, {1, 30}, &camera));

    // A microphone that goes away is not this session's business while it has none.
    platform_.devices().deviceRemoved(platform_.devices().audioDevice());
    // Checked at once, without waiting, so it covers what is told during the call above.
    EXPECT_EQ(interruptions.count(), 0);

    // The device list wants the concrete device, hence the cast from the general input.
    platform_.devices().deviceRemoved(std::static_pointer_cast<GstDeviceInput>(camera)->gstDevice());
    // A removal is reported directly, so a short wait will do; it does not have to show up as a
    // stall first.
    ASSERT_TRUE(interruptions.waitForOne(1s));
    EXPECT_FALSE(session_->isRunning());
    // A value is an error here: a camera that is gone must refuse to be configured.
    EXPECT_TRUE(camera->device()->lockForConfiguration().has_value());
}

TEST_F(VirtualCameraSession, MicrophoneJoinsTheRunningSessionOnItsClock) {
    const InputRef camera = cameraInput(CameraPosition::back);
    addCamera(camera);
    apply(camera, 640, 480, {1, 30});
    EXPECT_EQ(session_->audioTee(), nullptr);
    session_->startRunning();
    ASSERT_TRUE(session_->isRunning());
    FrameCounter video(teeSink());
    // Lets the session's time move well away from zero. Sound stamped from its own zero would then
    // lie about a second behind the pictures, beyond the 400 ms allowed below.
    ASSERT_TRUE(video.waitFor(30, 3s));  // a second of running time

    Result<InputRef> microphone = platform_.makeDeviceInput(platform_.defaultAudioDevice());
    ASSERT_TRUE(microphone.ok());
    EXPECT_FALSE(session_->canAddInput(*camera));  // one camera per session
    session_->beginConfiguration();
    ASSERT_TRUE(session_->canAddInput(*microphone.value()));
    session_->addInput(microphone.value());
    // Committed while the camera runs, so the sound branch joins a live pipeline.
    session_->commitConfiguration();
    ASSERT_NE(session_->audioTee(), nullptr);

    const PadRef audioSink = PadRef::adopt(gst_element_get_static_pad(session_->audioTee(), "sink"));
    FrameCounter audio(audioSink.get());
    ASSERT_TRUE(audio.waitFor(5, 2s));
    // The sound is stamped with the session's running time, close to the pictures'.
    const std::vector<FrameCounter::Frame> sound = audio.frames();
    const std::vector<FrameCounter::Frame> pictures = video.frames();
    ASSERT_FALSE(sound.empty() || pictures.empty());
    const GstClockTime soundTime = sound[0].pts;
    // The last picture was taken after five sound buffers had passed, so it is somewhat later than
    // the first of them; the limit leaves room for that.
    const GstClockTime pictureTime = pictures[pictures.size() - 1].pts;
    EXPECT_LT(soundTime > pictureTime ? soundTime - pictureTime : pictureTime - soundTime, 400 * GST_MSECOND);

    const CapsRef caps = CapsRef::adopt(gst_pad_get_current_caps(audioSink.get()));
    gint rate = 0;
    gint channels = 0;
    gst_structure_get_int(gst_caps_get_structure(caps.get(), 0), "rate", &rate);
    gst_structure_get_int(gst_caps_get_structure(caps.get(), 0), "channels", &channels);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 2);

    session_->beginConfiguration();
    session_->removeInput(*microphone.value());
    session_->commitConfiguration();
    // Taking the microphone out removes its branch, and the camera must run on undisturbed.
    EXPECT_EQ(session_->audioTee(), nullptr);
    EXPECT_TRUE(session_->isRunning());
}

TEST_F(VirtualCameraSession, TellsItsOutputAboutItsLife) {
    ASSERT_TRUE(session_->canAddOutput(*output_));
    session_->addOutput(output_);
    // The same output cannot be added twice.
    EXPECT_FALSE(session_->canAddOutput(*output_));
    EXPECT_EQ(output_->tap, session_.get());

    const InputRef camera = cameraInput(CameraPosition::back);
    addCamera(camera);
    apply(camera, 640, 480, {1, 30});
    // Adding the camera and the first apply each give one "commit", so this third one must add
    // nothing to the list checked at the end.
    apply(camera, 640, 480, {1, 30});  // nothing changed: no news
    session_->startRunning();
    session_->stopRunning();
    // Destroying the session is what brings the final "remove". The output survives it, because
    // the fixture holds it too, and its notes can still be read.
    session_.reset();
    EXPECT_EQ(output_->events(), (std::vector<std::string>{"add", "commit", "commit", "start", "stop", "remove"}));
}

TEST_F(VirtualCameraSession, PreviewConnectionOffersRotationForPhoneCameras) {
    EXPECT_EQ(session_->previewConnection(), nullptr);  // no camera yet
    EXPECT_EQ(session_->videoTee(), nullptr);
    const InputRef camera = cameraInput(CameraPosition::back);
    addCamera(camera);
    // Adding the camera is enough; the connection exists before the session has ever started.
    const ConnectionRef connection = session_->previewConnection();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->isVideoRotationAngleSupported(90));
    EXPECT_FALSE(connection->isVideoRotationAngleSupported(45));
    connection->setVideoRotationAngle(90);
    EXPECT_EQ(connection->videoRotationAngle(), 90);

    // A webcam (no reported position) is not turned sideways.
    session_->beginConfiguration();
    // The old camera leaves in the same configuration in which the new one comes, as a session
    // takes one camera at a time.
    session_->removeInput(*camera);
    GstCaptureDevice::Description webcam;
    webcam.uniqueID = "webcam";
    webcam.name = "Webcam";
    // Same kind of source and the same formats as the rear camera. What this description lacks is
    // a position, so that is what the refused rotation must come from.
    webcam.kind = SourceKind::virtualCamera;
    for (const FormatRef& f : camera->device()->formats()) {
        webcam.formats.push_back(std::static_pointer_cast<const GstCaptureFormat>(f));
    }
    const auto input = std::make_shared<GstDeviceInput>(std::make_shared<GstCaptureDevice>(webcam));
    session_->addInput(input);
    session_->commitConfiguration();
    // Asked for again, because the connection held above was obtained for the camera that has been
    // removed.
    ASSERT_TRUE(session_->previewConnection());
    EXPECT_FALSE(session_->previewConnection()->isVideoRotationAngleSupported(90));
    EXPECT_FALSE(session_->videoStream()->rotationSupported);
}

}  // namespace
}  // namespace velvane::platform::gst
