/*
 * Runs one GStreamer pipeline in which the camera and the microphone each feed a tee, and previews
 * and recordings hang off those tees as branches. The capture queue edits the inputs and outputs;
 * applyConfiguration turns them into a wanted setup and lets the worker thread rebuild the source
 * that differs. GStreamer's own threads report frames, sound and errors to Shared, where
 * startPipeline waits for them during a start and from where observers hear of later failures. A
 * watchdog thread reads the same state to notice a silent camera. Preview calls come from the main
 * thread and are queued to the worker.
 */
#include "platform/gst/gst_capture_session.h"

#include <QObject>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <type_traits>

#include "platform/completion.h"
#include "platform/gst/device_registry.h"
#include "platform/gst/gst_platform.h"
#include "platform/handover.h"
#include "platform/gst/preview_item_waiter.h"
#include "platform/gst/preview_renderer.h"

namespace velvane::platform::gst {

namespace {
// buildAudio gives this name to the microphone's bin, and busMessage searches the failing
// element's path for it to tell a microphone error from a camera error.
constexpr const char* kAudioSourceName = "velvane-audio-source";
}  // namespace

// ---------------------------------------------------------------------------------------------
// State shared with GStreamer's threads

struct GstCaptureSession::Shared {
    // Stays true after a failure until the pipeline is stopped, which is why isRunning also looks
    // at `failed`.
    std::atomic<bool> running{false};
    // Set by an atomic exchange in fail(), so that of several failures in one run the first alone
    // reaches the observers.
    std::atomic<bool> failed{false};
    // Follows the wanted configuration, not the built source: it is true even while the camera's
    // source could not be built.
    std::atomic<bool> hasVideo{false};
    std::atomic<bool> rotationSupported{false};
    // Raised by startPipeline for the first frame; once it is down, frameArrived gets by without
    // the mutex.
    std::atomic<bool> awaitingFrame{false};
    std::atomic<bool> awaitingSound{false};
    std::atomic<gint64> lastFrameUs{0};  // monotonic time of the last video frame
    // A borrowed pointer: audioChain_ holds the reference. It is null until buildAudio has
    // finished and again from the first step of teardownAudio.
    std::atomic<GstElement*> audioTee{nullptr};

    std::mutex mutex;  // guards the fields below
    std::condition_variable wake;
    bool starting = false;  // startRunning is waiting: failures go to startError, not to observers
    std::optional<std::string> startError;
    std::optional<std::string> interruption;  // why the current run stopped working, for the user
    bool gotFrame = false;
    bool gotSound = false;  // the current microphone source has delivered
    std::map<ObserverToken, std::function<void()>> observers;
    ObserverToken nextToken = 1;
    // The OutputRef keeps the output alive while its hook, a pointer into the same object, is
    // being called.
    std::vector<std::pair<OutputRef, SessionOutputHook*>> hooks;
    std::optional<VideoStreamInfo> videoStream;
    // Compared by address in uses(), never dereferenced here.
    std::vector<const GstCaptureDevice*> devicesInUse;

    // The session stopped working: tell the observers, once per run. `forUser` completes "Recording
    // stopped because …".
    void fail(const std::string& reason, const std::string& forUser) {
        // Handlers are copied under the lock and called after it is released, because a handler
        // may call back into the session, for example removeInterruptionObserver, which locks the
        // same mutex.
        std::vector<std::function<void()>> handlers;
        {
            std::lock_guard lock(mutex);
            // During a start the failure becomes startError and wakes startPipeline, which then
            // reports a failed start. The first reason is kept; later ones in the same start are
            // dropped.
            if (starting) {
                if (!startError) startError = reason;
                wake.notify_all();
                return;
            }
            // `running` is tested first, so an error that arrives while the session is stopped or
            // stopping leaves `failed` untouched.
            if (!running.load() || failed.exchange(true)) return;
            interruption = forUser;
            for (const auto& [token, handler] : observers) handlers.push_back(handler);
        }
        g_warning("Capture session interrupted: %s", reason.c_str());
        for (const auto& handler : handlers) handler();
    }

    // Called on the streaming thread for each buffer that enters the video tee. The time is stored
    // first for the watchdog; the plain load keeps later frames from writing the flag or taking
    // the lock.
    void frameArrived() {
        lastFrameUs.store(g_get_monotonic_time());
        if (awaitingFrame.load() && awaitingFrame.exchange(false)) {
            std::lock_guard lock(mutex);
            gotFrame = true;
            wake.notify_all();
        }
    }

    // The counterpart of frameArrived for the microphone, without a time stamp: the watchdog looks
    // at the camera alone.
    void soundArrived() {
        if (!awaitingSound.load() || !awaitingSound.exchange(false)) return;
        std::lock_guard lock(mutex);
        gotSound = true;
        wake.notify_all();
    }

    // With `mutex` held: the microphone source is about to (re)start.
    void expectSound() {
        // Cleared before the flag goes up, and under the mutex that soundArrived needs to set it,
        // so the first buffer of the new source cannot be wiped out again.
        gotSound = false;
        awaitingSound.store(true);
    }

    // Until the microphone source that was just built delivers (bounded), so that a recording
    // joining now has sound from its first moment: the movie writer takes no track whose format
    // arrives after the movie has begun.
    void awaitSound(std::chrono::milliseconds limit) {
        // Running out of time is a warning, not a failure: the session goes on and the tee is
        // still offered to outputs.
        std::unique_lock lock(mutex);
        if (!wake.wait_for(lock, limit, [&] { return gotSound; })) {
            g_warning("The microphone delivered no sound within %lld ms", static_cast<long long>(limit.count()));
        }
    }

    bool uses(const GstCaptureDevice& device) {
        std::lock_guard lock(mutex);
        return std::find(devicesInUse.begin(), devicesInUse.end(), &device) != devicesInUse.end();
    }

    // Bus messages: outputs first, then failures of the session itself.
    GstBusSyncReply busMessage(GstMessage* message) {
        // Runs inside the bus's sync handler, on the thread that posted the message. The list is
        // copied so that hooks run without the mutex held, and the copied references keep the
        // outputs alive meanwhile.
        std::vector<std::pair<OutputRef, SessionOutputHook*>> outputs;
        {
            std::lock_guard lock(mutex);
            outputs = hooks;
        }
        for (const auto& [output, hook] : outputs) {
            // A hook that returns true has taken the message, so it does not count as a failure of
            // the session. A sync handler that answers GST_BUS_DROP must release the message
            // itself.
            if (hook->sessionBusMessage(message)) {
                gst_message_unref(message);
                return GST_BUS_DROP;
            }
        }
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR: {
                GError* raw = nullptr;
                gchar* debug = nullptr;
                // The error and the debug text are handed over as copies; the two wrappers below
                // free them on every way out.
                gst_message_parse_error(message, &raw, &debug);
                const ErrorRef error = ErrorRef::adopt(raw);
                const GlibString details(debug);
                const GlibString source(gst_object_get_path_string(GST_MESSAGE_SRC(message)));
                const std::string path = source.get() ? source.get() : "?";
                // An element's path contains the names of the bins around it, so an error anywhere
                // inside the microphone's bin matches. Whatever lies outside that bin is reported
                // to the user as the camera.
                const bool microphone = path.find(kAudioSourceName) != std::string::npos;
                fail(path + ": " + (error ? error->message : "error") +
                         (details.get() ? std::string(" (") + details.get() + ")" : std::string()),
                     microphone ? "the microphone stopped working" : "the camera stopped working");
                break;
            }
            // A pipeline posts this once its sinks have all seen the end of the stream. A live
            // camera is not expected to end, so it is treated like an error.
            case GST_MESSAGE_EOS:
                fail("the camera's stream ended", "the camera stopped working");
                break;
            default:
                break;
        }
        gst_message_unref(message);  // dropped: nobody reads the bus asynchronously
        return GST_BUS_DROP;
    }
};

namespace {

using Shared = GstCaptureSession::Shared;

// GStreamer callbacks get their own reference to the shared state, released by GStreamer.
gpointer sharedData(const std::shared_ptr<Shared>& shared) {
    // The shared_ptr itself is copied to the heap, so a callback still under way keeps Shared
    // alive after the session is gone. releaseShared deletes the copy when the probe or handler is
    // removed.
    gpointer data = new std::shared_ptr<Shared>(shared);
    handOver(data);
    return data;
}
void releaseShared(gpointer data) {
    takeOver(data);
    delete static_cast<std::shared_ptr<Shared>*>(data);
}
Shared& sharedOf(gpointer data) {
    takeOver(data);
    return **static_cast<std::shared_ptr<Shared>*>(data);
}

// Hooks and observers called from here hold up the thread that posted the message until they
// return.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    return sharedOf(data).busMessage(message);
}

// Sits on the tee's sink pad, so it sees each frame once, whichever branches are attached.
GstPadProbeReturn onVideoFrame(GstPad*, GstPadProbeInfo*, gpointer data) {
    sharedOf(data).frameArrived();
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onSound(GstPad*, GstPadProbeInfo*, gpointer data) {
    sharedOf(data).soundArrived();
    return GST_PAD_PROBE_OK;
}

// Every half second, on the watchdog's own thread: a running session whose camera has sent nothing
// for kStallTimeout has failed. The next check is queued before this one looks, because an
// interruption observer may end the session, and with it the queue, from inside the check.
void watchForStalls(ThreadSerialQueue& watchdog, std::shared_ptr<Shared> shared) {
    // The task holds Shared but not the session, so a queued check does not keep the session
    // alive; resetting the queue in the destructor ends the chain.
    watchdog.asyncAfter(std::chrono::milliseconds(500), [&watchdog, shared] {
        watchForStalls(watchdog, shared);
        // A session with only a microphone has no frames to miss, so hasVideo keeps it out of this
        // check.
        if (shared->running.load() && !shared->failed.load() && shared->hasVideo.load()) {
            const gint64 silence = g_get_monotonic_time() - shared->lastFrameUs.load();
            // Both sides are in microseconds, the unit of g_get_monotonic_time. With a check every
            // 500 ms, a stall is noticed up to about half a second after kStallTimeout has passed.
            if (silence > std::chrono::microseconds(GstCaptureSession::kStallTimeout).count()) {
                shared->fail("the camera stopped delivering frames", "the camera stopped delivering pictures");
            }
        }
    });
}

// Drops requests to renegotiate on their way to a source.
GstPadProbeReturn dropReconfigure(GstPad*, GstPadProbeInfo* info, gpointer) {
    // Other upstream events, such as latency or quality-of-service events, still reach the source.
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    return event != nullptr && GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// A camera or microphone is asked for its format once, when its source starts. Elements joining or
// leaving downstream (the preview, a recording's branch) ask upstream to renegotiate; PipeWire's
// source answers that by disconnecting from the device and connecting again, after which some
// devices never deliver. What follows the source converts whatever it delivers, so those requests
// stop at `next`, the element right after the source.
void keepSourceFormat(GstElement* next) {
    const PadRef sink = PadRef::adopt(gst_element_get_static_pad(next, "sink"));
    gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, dropReconfigure, nullptr, nullptr);
}

// A new element carries a floating reference; ref_sink turns it into one the wrapper owns, so the
// element outlives its removal from a bin. The result is empty when the plugin is not installed,
// and callers have to test for that.
ElementRef make(const char* factory, const char* name = nullptr) {
    GstElement* element = gst_element_factory_make(factory, name);
    if (element == nullptr) return {};
    return ElementRef::adopt(static_cast<GstElement*>(gst_object_ref_sink(element)));
}

PadRef staticPad(GstElement* element, const char* name) {
    return PadRef::adopt(gst_element_get_static_pad(element, name));
}

// A leaky queue and a sink that takes everything: keeps a tee flowing whatever else is attached.
std::pair<ElementRef, ElementRef> drain() {
    ElementRef queue = make("queue");
    ElementRef sink = make("fakesink");
    // With the byte and time limits off, the count alone decides: when two buffers wait and a
    // third comes, the oldest is thrown away and the tee is not held up.
    g_object_set(queue.get(), "leaky", 2 /* downstream */, "max-size-buffers", 2u, "max-size-bytes", 0u,
                 "max-size-time", guint64{0}, nullptr);
    // The sink does not wait for the clock, does not delay the pipeline's change of state until a
    // first buffer is there, and keeps no last buffer, so the source gets its buffers back.
    g_object_set(sink.get(), "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
    return {std::move(queue), std::move(sink)};
}

// Elements in a bin, linked in order, with the last one's src pad as the bin's.
ElementRef sourceBin(const char* name, const std::vector<ElementRef>& chain) {
    // `chain` must have at least one element and no empty reference; both callers check the latter
    // first. If a link fails the result is empty and the half-built bin goes away with its
    // reference.
    ElementRef bin = ElementRef::adopt(static_cast<GstElement*>(gst_object_ref_sink(gst_bin_new(name))));
    for (const ElementRef& e : chain) gst_bin_add(asBin(bin.get()), e.get());
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (!gst_element_link(chain[i - 1].get(), chain[i].get())) return {};
    }
    const PadRef src = staticPad(chain.back().get(), "src");
    // Elements inside a bin cannot be linked directly to elements outside it; the ghost pad passes
    // the last element's output through the bin's border.
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("src", src.get()));
    return bin;
}

// Unlinks a pad from its peer once no data passes through it. Waits at most `limit` for the data
// under way to pass (a push into a leaky queue never blocks); after that the unlinking is left to
// the probe, which still runs once the pad is idle.
bool unlinkWhenIdle(GstPad* pad, std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    // Shared with the probe, because after a timeout the probe may still fire when this function
    // has long returned. If the pad is idle already, the callback runs at once on the calling
    // thread.
    auto unlinked = std::make_shared<Completion>();
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_IDLE,
        [](GstPad* p, GstPadProbeInfo*, gpointer data) {
            // The peer can be gone by the time the probe runs; the completion is signalled either
            // way, so the waiter does not sit out the limit.
            if (const PadRef peer = PadRef::adopt(gst_pad_get_peer(p))) gst_pad_unlink(p, peer.get());
            (*static_cast<std::shared_ptr<Completion>*>(data))->complete();
            // One run is enough. Removing the probe also calls the function that deletes its copy
            // of the completion.
            return GST_PAD_PROBE_REMOVE;
        },
        new std::shared_ptr<Completion>(unlinked),
        [](gpointer data) { delete static_cast<std::shared_ptr<Completion>*>(data); });
    if (unlinked->waitFor(limit)) return true;
    g_warning("A branch of the capture pipeline stayed busy for %lld ms", static_cast<long long>(limit.count()));
    return false;
}

// The connection between the camera and the on-screen preview.
class PreviewConnection final : public CaptureConnection {
public:
    // The session owns this connection, so the way back is a weak reference; a strong one would
    // form a cycle and neither would be freed.
    PreviewConnection(std::shared_ptr<Shared> shared, std::weak_ptr<GstCaptureSession> session)
        : shared_(std::move(shared)), session_(std::move(session)) {}

    [[nodiscard]] bool isEnabled() const override { return true; }
    // Zero degrees is always accepted; 90 depends on the current camera, as stored by
    // applyConfiguration. Other angles are refused.
    [[nodiscard]] bool isVideoRotationAngleSupported(double degrees) const override {
        return degrees == 0 || (degrees == 90 && shared_->rotationSupported.load());
    }
    [[nodiscard]] double videoRotationAngle() const override { return angle_.load(); }
    // An unsupported angle is ignored. The exchange stores and compares in one step, so setting 90
    // when it is 90 already queues no work.
    void setVideoRotationAngle(double degrees) override {
        if (!isVideoRotationAngleSupported(degrees) || angle_.exchange(degrees) == degrees) return;
        if (const auto session = session_.lock()) session->previewRotationChanged();
    }

private:
    std::shared_ptr<Shared> shared_;
    std::weak_ptr<GstCaptureSession> session_;
    std::atomic<double> angle_{0};
};

// The connection is still missing while the constructor runs, hence the null check.
double previewAngle(const std::shared_ptr<CaptureConnection>& connection) {
    return connection ? connection->videoRotationAngle() : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

std::shared_ptr<GstCaptureSession> GstCaptureSession::create(std::shared_ptr<DeviceRegistry> registry) {
    // The connection needs a weak reference to the session, which exists only once make_shared has
    // returned, so it cannot be made in the constructor.
    auto session = std::make_shared<GstCaptureSession>(std::move(registry));
    session->connection_ = std::make_shared<PreviewConnection>(session->shared_, session);
    return session;
}

// Builds the part that lives as long as the session: the pipeline, the video tee with its drain,
// the probe and the bus handler. Sources are added later by reconfigure and can be swapped without
// touching these.
GstCaptureSession::GstCaptureSession(std::shared_ptr<DeviceRegistry> registry)
    : registry_(std::move(registry)),
      shared_(std::make_shared<Shared>()),
      worker_(std::make_unique<ThreadSerialQueue>("velvane.pipeline")) {
    pipeline_ = ElementRef::adopt(static_cast<GstElement*>(gst_object_ref_sink(gst_pipeline_new("velvane-capture"))));
    videoTee_ = make("tee", "velvane-video-tee");
    // Without this the tee would return an error to the source when none of its outputs is linked,
    // and the source would stop.
    g_object_set(videoTee_.get(), "allow-not-linked", TRUE, nullptr);
    auto [queue, sink] = drain();
    gst_bin_add_many(asBin(pipeline_.get()), videoTee_.get(), queue.get(), sink.get(), nullptr);
    gst_element_link_many(videoTee_.get(), queue.get(), sink.get(), nullptr);
    videoTeeSink_ = staticPad(videoTee_.get(), "sink");
    // Placed on the tee, not on the source, so it stays in force when the camera is replaced.
    frameProbe_ = gst_pad_add_probe(videoTeeSink_.get(), GST_PAD_PROBE_TYPE_BUFFER, onVideoFrame,
                                    sharedData(shared_), releaseShared);

    const BusRef bus = BusRef::adopt(gst_element_get_bus(pipeline_.get()));
    gst_bus_set_sync_handler(bus.get(), onBusMessage, sharedData(shared_), releaseShared);

    watchdog_ = std::make_unique<ThreadSerialQueue>("velvane.watchdog");
    watchForStalls(*watchdog_, shared_);

    // Captures the shared state rather than the session, and ignores devices that are not part of
    // the current configuration.
    removalToken_ = registry_->addRemovalObserver([shared = shared_](const GstCaptureDevice& device) {
        if (!shared->uses(device)) return;
        const char* what = device.mediaType() == MediaType::audio ? "microphone" : "camera";
        shared->fail("“" + device.localizedName() + "” was disconnected",
                     std::string("the ") + what + " “" + device.localizedName() + "” was disconnected");
    });
}

// The order matters: outputs let go while the pipeline is still whole, then the sources of failure
// reports (registry and watchdog) are shut off, then the pipeline is taken down on its own thread,
// and the worker goes last because that step needs it.
GstCaptureSession::~GstCaptureSession() {
    forEachHook([this](SessionOutputHook& hook) { hook.sessionDidRemoveOutput(*this); });
    registry_->removeRemovalObserver(removalToken_);
    watchdog_.reset();  // waits for a check under way; drops the next one
    onPipelineThread([this] {
        // From here fail() ignores errors that the stopping elements may post.
        shared_->running.store(false);
        for (Preview& preview : previews_) quiescePreview(preview);
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        teardownVideo();
        teardownAudio();
        gst_pad_remove_probe(videoTeeSink_.get(), frameProbe_);
        const BusRef bus = BusRef::adopt(gst_element_get_bus(pipeline_.get()));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    });
    worker_.reset();
}

// Runs `work` on the pipeline thread and waits for it, so the work may refer to the caller's local
// variables.
template <class F>
auto GstCaptureSession::onPipelineThread(F&& work) -> decltype(work()) {
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        worker_->sync(work);
    } else {
        // An optional holds the result, so its type needs no default constructor.
        std::optional<Result> result;
        worker_->sync([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

// Walks outputs_, which belongs to the capture queue; busMessage runs on other threads and
// therefore uses the copy in Shared. Outputs that implement no hook are skipped.
template <class F>
void GstCaptureSession::forEachHook(F&& call) {
    for (const OutputRef& output : outputs_) {
        if (auto* hook = dynamic_cast<SessionOutputHook*>(output.get())) call(*hook);
    }
}

// ---------------------------------------------------------------------------------------------
// Configuration (capture queue)

void GstCaptureSession::beginConfiguration() { ++configurationDepth_; }

// Nested configurations count: after two begins the first commit lowers the depth to 1 and does
// nothing more, the second reaches 0 and applies. A commit without a begin applies at once, and
// the depth does not go below zero.
void GstCaptureSession::commitConfiguration() {
    if (configurationDepth_ > 0) --configurationDepth_;
    if (configurationDepth_ == 0) applyConfiguration();
}

// Refuses inputs of another implementation, disconnected devices and a second device of the same
// media type. The casts in desiredVideo and desiredAudio rely on the first of these checks.
bool GstCaptureSession::canAddInput(const DeviceInput& input) const {
    const auto* candidate = dynamic_cast<const GstDeviceInput*>(&input);
    if (candidate == nullptr || !candidate->gstDevice()->isConnected()) return false;
    const MediaType type = candidate->gstDevice()->mediaType();
    return std::none_of(inputs_.begin(), inputs_.end(), [&](const InputRef& present) {
        return present.get() == &input || present->device()->mediaType() == type;
    });
}

void GstCaptureSession::addInput(InputRef input) {
    if (!input || !canAddInput(*input)) return;
    inputs_.push_back(std::move(input));
    if (configurationDepth_ == 0) applyConfiguration();
}

// To swap cameras the old input has to be removed before the new one is added, since canAddInput
// allows one per media type. Inside a configuration the pipeline is then rebuilt once instead of
// twice.
void GstCaptureSession::removeInput(const DeviceInput& input) {
    const auto it = std::find_if(inputs_.begin(), inputs_.end(), [&](const InputRef& i) { return i.get() == &input; });
    if (it == inputs_.end()) return;
    inputs_.erase(it);
    if (configurationDepth_ == 0) applyConfiguration();
}

std::vector<InputRef> GstCaptureSession::inputs() const { return inputs_; }

bool GstCaptureSession::canAddOutput(const MovieFileOutput&) const {
    // One movie output per session, like the phone platform.
    return outputs_.empty();
}

void GstCaptureSession::addOutput(OutputRef output) {
    if (!output || !canAddOutput(*output)) return;
    outputs_.push_back(output);
    if (auto* hook = dynamic_cast<SessionOutputHook*>(output.get())) {
        {
            // Registered before the output learns of the session, so bus messages caused by what
            // it does in sessionDidAddOutput already reach its hook.
            std::lock_guard lock(shared_->mutex);
            shared_->hooks.emplace_back(output, hook);
        }
        hook->sessionDidAddOutput(*this);
    }
}

std::vector<OutputRef> GstCaptureSession::outputs() const { return outputs_; }

std::optional<GstCaptureSession::VideoConfig> GstCaptureSession::desiredVideo() const {
    for (const InputRef& input : inputs_) {
        const auto& device = static_cast<const GstDeviceInput&>(*input).gstDevice();
        if (device->mediaType() != MediaType::video) continue;
        const auto& format = device->activeGstFormat();
        // A camera without an active format is treated as no camera.
        if (!format) return std::nullopt;
        Fraction rate = rateOfDuration(device->activeVideoMinFrameDuration());
        // When the device's frame duration gives no positive rate, the upper end of the format's
        // first rate range is used.
        if (rate.num <= 0 && !format->cameraFormat().rates.empty()) rate = format->cameraFormat().rates.front().max;
        return VideoConfig{device, format, rate};
    }
    return std::nullopt;
}

std::shared_ptr<GstCaptureDevice> GstCaptureSession::desiredAudio() const {
    for (const InputRef& input : inputs_) {
        const auto& device = static_cast<const GstDeviceInput&>(*input).gstDevice();
        if (device->mediaType() == MediaType::audio) return device;
    }
    return nullptr;
}

// Publishes the wanted setup in Shared first and changes the pipeline afterwards, so a device
// unplugged while its source is being built already counts as in use.
void GstCaptureSession::applyConfiguration() {
    const std::optional<VideoConfig> video = desiredVideo();
    const std::shared_ptr<GstCaptureDevice> audio = desiredAudio();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->devicesInUse.clear();
        if (video) shared_->devicesInUse.push_back(video->device.get());
        if (audio) shared_->devicesInUse.push_back(audio.get());
        shared_->videoStream.reset();
        if (video) {
            const Dimensions size = video->format->dimensions();
            // The duration of a frame is the rate turned over: 30/1 frames per second becomes 1/30
            // of a second.
            shared_->videoStream = VideoStreamInfo{size.width, size.height,
                                                   MediaTime{video->rate.den, video->rate.num},
                                                   video->device->rotationSupported()};
        }
    }
    shared_->hasVideo.store(video.has_value());
    shared_->rotationSupported.store(video && video->device->rotationSupported());

    const bool changed = onPipelineThread([&] { return reconfigure(video, audio); });
    // Outputs are told only when a source was rebuilt; a commit that changes nothing passes
    // unnoticed.
    if (changed) forEachHook([this](SessionOutputHook& hook) { hook.sessionDidCommitConfiguration(*this); });
}

// ---------------------------------------------------------------------------------------------
// Running (capture queue)

bool GstCaptureSession::isRunning() const { return shared_->running.load() && !shared_->failed.load(); }

void GstCaptureSession::startRunning() {
    if (isRunning()) return;
    // pipelineActive_ outlives a failure, so being here with isRunning() false means that the last
    // run broke down and its pipeline is still up.
    if (pipelineActive_) {
        // A failed run: start again from scratch.
        forEachHook([this](SessionOutputHook& hook) { hook.sessionWillStopRunning(*this); });
        onPipelineThread([this] { stopPipeline(); });
    }
    // Settings changed on the device outside a configuration take effect now.
    if (configurationDepth_ == 0) applyConfiguration();
    pipelineActive_ = onPipelineThread([this] { return startPipeline(); });
    if (pipelineActive_) forEachHook([this](SessionOutputHook& hook) { hook.sessionDidStartRunning(*this); });
}

// Tests pipelineActive_ rather than isRunning(), so a failed run is stopped properly too. The
// hooks run first, while the pipeline has not yet been taken down.
void GstCaptureSession::stopRunning() {
    if (!pipelineActive_) return;
    forEachHook([this](SessionOutputHook& hook) { hook.sessionWillStopRunning(*this); });
    onPipelineThread([this] { stopPipeline(); });
    pipelineActive_ = false;
}

// The handler runs on whichever thread reports the failure: one of GStreamer's, the watchdog's, or
// the one announcing a device's removal. It stays registered from run to run.
ObserverToken GstCaptureSession::addInterruptionObserver(std::function<void()> handler) {
    std::lock_guard lock(shared_->mutex);
    const ObserverToken token = shared_->nextToken++;
    shared_->observers.emplace(token, std::move(handler));
    return token;
}

// A failure being reported at this moment has already copied its handlers, so the removed one may
// still be called once.
void GstCaptureSession::removeInterruptionObserver(ObserverToken token) {
    std::lock_guard lock(shared_->mutex);
    shared_->observers.erase(token);
}

// ---------------------------------------------------------------------------------------------
// Tap (any thread)

GstElement* GstCaptureSession::videoTee() const { return shared_->hasVideo.load() ? videoTee_.get() : nullptr; }

GstElement* GstCaptureSession::audioTee() const { return shared_->audioTee.load(); }

std::optional<VideoStreamInfo> GstCaptureSession::videoStream() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->videoStream;
}

// Remains readable after the session is stopped; the next successful start clears it.
std::optional<std::string> GstCaptureSession::interruption() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->interruption;
}

// ---------------------------------------------------------------------------------------------
// Preview (main thread)

ConnectionRef GstCaptureSession::previewConnection() const {
    // The same connection serves each camera in turn, so the angle set on it survives a change of
    // camera.
    if (!shared_->hasVideo.load()) return nullptr;
    return connection_;
}

void GstCaptureSession::attachPreview(QObject* videoItem) {
    if (videoItem == nullptr) return;
    // The sink takes the item as an untyped pointer, so an object of the wrong class has to be
    // stopped here.
    if (!videoItem->inherits("Qt6GLVideoItem")) {
        g_warning("attachPreview needs a GstGLQt6VideoItem");
        return;
    }
    if (PreviewItemWaiter::mustWait(videoItem)) {
        // Repeated calls for an item that is still waiting must not pile up waiters. The waiter
        // gets a weak reference and so does not keep the session alive.
        if (videoItem->findChild<PreviewItemWaiter*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
            new PreviewItemWaiter(videoItem, weak_from_this());
        }
        return;
    }
    ElementRef sink = make("qml6glsink");
    if (!sink) {
        g_warning("No qml6glsink: the live preview needs gstreamer1.0-qt6");
        return;
    }
    // The sink learns its item here, on the item's own thread.
    g_object_set(sink.get(), "widget", static_cast<gpointer>(videoItem), "sync", FALSE, "async", FALSE, nullptr);
    // Worked out for the first item and reused for later ones. The task gets a copy of the value,
    // because the member belongs to the main thread.
    if (!previewScaling_) previewScaling_ = previewScalingFor(videoItem);
    worker_->async([this, videoItem, sink = std::move(sink), scaling = *previewScaling_] {
        addPreview(videoItem, sink, scaling);
    });
}

// A pending waiter goes first, so that it does not attach the item later. The queued part uses the
// pointer merely as a key and does not touch the item.
void GstCaptureSession::detachPreview(QObject* videoItem) {
    if (videoItem == nullptr) return;
    for (PreviewItemWaiter* waiter : videoItem->findChildren<PreviewItemWaiter*>(QString(), Qt::FindDirectChildrenOnly)) {
        waiter->deleteLater();
    }
    worker_->async([this, videoItem] { removePreviews(videoItem); });
}

void GstCaptureSession::setPreviewDisplay(QObject* videoItem, PreviewDisplay display) {
    if (videoItem == nullptr) return;
    worker_->async([this, videoItem, display] { showPreview(videoItem, display); });
}

void GstCaptureSession::previewRotationChanged() {
    worker_->async([this] { applyRotation(); });
}

// ---------------------------------------------------------------------------------------------
// Pipeline thread

bool GstCaptureSession::pipelinePlaying() const {
    // A timeout of zero asks without waiting. A pipeline on its way to PLAYING counts as well, so
    // a source added at that moment is brought up with it.
    GstState state = GST_STATE_NULL;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline_.get(), &state, &pending, 0);
    return state == GST_STATE_PLAYING || pending == GST_STATE_PLAYING;
}

bool GstCaptureSession::reconfigure(const std::optional<VideoConfig>& video,
                                    const std::shared_ptr<GstCaptureDevice>& audio) {
    bool changed = false;
    // builtVideo_ holds what was last asked for, even if the build failed; the second condition
    // catches that case and tries again with an unchanged configuration.
    if (video != builtVideo_ || (video && !videoSource_)) {
        teardownVideo();
        if (video) buildVideo(*video);
        changed = true;
    }
    if (audio != builtAudio_) {
        teardownAudio();
        if (audio) buildAudio(audio);
        changed = true;
    }
    // A new source may bring a different latency, which the sinks of a playing pipeline learn
    // about only when it is worked out again.
    if (changed && pipelinePlaying()) gst_bin_recalculate_latency(asBin(pipeline_.get()));
    return changed;
}

// Stores the configuration before building. A failure thus leaves builtVideo_ set and videoSource_
// empty, which reconfigure and startPipeline recognise as a build to repeat.
bool GstCaptureSession::buildVideo(const VideoConfig& config) {
    builtVideo_ = config;
    Result<ElementRef> source = config.device->makeSourceElement();
    if (!source) {
        g_warning("%s", source.error().description.c_str());
        return false;
    }
    const CameraFormat& format = config.format->cameraFormat();
    ElementRef filter = make("capsfilter");
    const CapsRef caps = CapsRef::adopt(gst_caps_from_string(capsForFormat(format, config.rate).c_str()));
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
    // The chain is source and filter, followed for JPEG cameras by parser and decoder. The caps
    // apply to what the camera sends, so the filter has to stay ahead of the decoder.
    std::vector<ElementRef> chain{source.value(), filter};
    if (format.encoding == FrameEncoding::jpeg) {
        // Cameras that only send JPEG at this size: decode here, so every branch sees raw frames.
        chain.push_back(make("jpegparse"));
        chain.push_back(make("jpegdec"));
    }
    if (std::any_of(chain.begin(), chain.end(), [](const ElementRef& e) { return !e; })) return false;
    ElementRef bin = sourceBin("velvane-video-source", chain);
    if (!bin) return false;
    keepSourceFormat(filter.get());  // the filter fixes the camera's format
    gst_bin_add(asBin(pipeline_.get()), bin.get());
    const PadRef src = staticPad(bin.get(), "src");
    // If the link fails the bin is taken out again, or the pipeline would keep a source that leads
    // nowhere.
    if (gst_pad_link(src.get(), videoTeeSink_.get()) != GST_PAD_LINK_OK) {
        gst_bin_remove(asBin(pipeline_.get()), bin.get());
        return false;
    }
    videoSource_ = bin;
    // Paired with sourceReleased in teardownVideo, which is called only if a source was really
    // built.
    config.device->sourceBuilt();
    applyPicture();
    // An element added to a running pipeline does not start by itself. In a stopped pipeline
    // nothing is needed: the source starts along with the rest.
    if (pipelinePlaying()) {
        shared_->lastFrameUs.store(g_get_monotonic_time());  // the new source gets its full grace time
        gst_element_sync_state_with_parent(bin.get());
    }
    return true;
}

// The source is stopped before it is unlinked and removed: reaching NULL ends its streaming
// thread, so no buffer is on its way into the tee when the link is cut.
void GstCaptureSession::teardownVideo() {
    const std::optional<VideoConfig> built = std::exchange(builtVideo_, std::nullopt);
    if (!videoSource_) return;
    gst_element_set_state(videoSource_.get(), GST_STATE_NULL);
    const PadRef src = staticPad(videoSource_.get(), "src");
    gst_pad_unlink(src.get(), videoTeeSink_.get());
    gst_bin_remove(asBin(pipeline_.get()), videoSource_.get());
    videoSource_.reset();
    if (built) built->device->sourceReleased();
}

// Unlike the video side, the tee and its drain are built and removed together with the microphone,
// so a session without one has no audio elements.
bool GstCaptureSession::buildAudio(const std::shared_ptr<GstCaptureDevice>& device) {
    builtAudio_ = device;
    Result<ElementRef> source = device->makeSourceElement();
    if (!source) {
        g_warning("%s", source.error().description.c_str());
        return false;
    }
    ElementRef filter = make("capsfilter");
    // Whatever the microphone delivers is converted to 48 kHz stereo, so branches of the tee see
    // one fixed format.
    const CapsRef caps = CapsRef::adopt(gst_caps_from_string("audio/x-raw, rate=(int)48000, channels=(int)2"));
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
    const std::vector<ElementRef> chain{source.value(), make("audioconvert"), make("audioresample"), filter};
    if (std::any_of(chain.begin(), chain.end(), [](const ElementRef& e) { return !e; })) return false;
    ElementRef bin = sourceBin(kAudioSourceName, chain);
    keepSourceFormat(chain[1].get());
    ElementRef tee = make("tee", "velvane-audio-tee");
    auto [queue, sink] = drain();
    if (!bin || !tee) return false;
    g_object_set(tee.get(), "allow-not-linked", TRUE, nullptr);
    {
        std::lock_guard lock(shared_->mutex);
        // Armed before the probe is installed and the source starts; later, the first buffer could
        // slip by unnoticed.
        shared_->expectSound();
    }
    const PadRef teeSink = staticPad(tee.get(), "sink");
    gst_pad_add_probe(teeSink.get(), GST_PAD_PROBE_TYPE_BUFFER, onSound, sharedData(shared_), releaseShared);
    gst_bin_add_many(asBin(pipeline_.get()), bin.get(), tee.get(), queue.get(), sink.get(), nullptr);
    gst_element_link_many(bin.get(), tee.get(), queue.get(), sink.get(), nullptr);
    audioChain_ = {bin, tee, queue, sink};
    device->sourceBuilt();

    if (pipelinePlaying()) {
        // From the sink back to the source: a source that started first would push into elements
        // not yet running, and that push would fail and stop it.
        for (auto it = audioChain_.rbegin(); it != audioChain_.rend(); ++it) gst_element_sync_state_with_parent(it->get());
        // Blocks the pipeline thread, and with it the caller of applyConfiguration, for at most
        // kSoundStartTimeout.
        shared_->awaitSound(kSoundStartTimeout);
    }
    // Published last, so in a playing pipeline outputs find the tee only after sound has arrived
    // or the wait has run out.
    shared_->audioTee.store(tee.get());
    return true;
}

// The tee is withdrawn before anything stops, so audioTee() no longer offers it to new branches.
// All elements are stopped before the first is removed, since an element must be in NULL before it
// is let go.
void GstCaptureSession::teardownAudio() {
    const std::shared_ptr<GstCaptureDevice> built = std::exchange(builtAudio_, nullptr);
    shared_->audioTee.store(nullptr);
    if (audioChain_.empty()) return;
    for (const ElementRef& element : audioChain_) gst_element_set_state(element.get(), GST_STATE_NULL);
    for (const ElementRef& element : audioChain_) gst_bin_remove(asBin(pipeline_.get()), element.get());
    audioChain_.clear();
    if (built) built->sourceReleased();
}

bool GstCaptureSession::startPipeline() {
    if (builtVideo_ && !videoSource_) buildVideo(*builtVideo_);  // an earlier build failed: try again
    // A session with only a microphone has no frame to wait for; its start then hangs on the
    // change of state and on errors.
    const bool needFrame = static_cast<bool>(builtVideo_);
    if (needFrame && !videoSource_) return false;
    {
        // Set before the pipeline starts, because errors can arrive from other threads while it is
        // still changing state.
        std::lock_guard lock(shared_->mutex);
        shared_->starting = true;
        shared_->startError.reset();
        shared_->gotFrame = false;
        if (!audioChain_.empty()) shared_->expectSound();
    }
    shared_->awaitingFrame.store(needFrame);

    reconnectPreviews();
    // For a live source, success here says little: the camera may be accepted and still send
    // nothing. The wait for a frame below decides.
    bool ok = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    {
        std::unique_lock lock(shared_->mutex);
        if (ok) {
            // Ends on the first of three things: an error, the first frame, or kStartTimeout. The
            // start succeeds only with a frame (if one is needed) and without an error.
            shared_->wake.wait_for(lock, kStartTimeout,
                                   [&] { return shared_->startError || !needFrame || shared_->gotFrame; });
            ok = !shared_->startError && (!needFrame || shared_->gotFrame);
        }
        if (ok && !audioChain_.empty()) {
            // A silent microphone delays the start by up to kSoundStartTimeout but does not make
            // it fail.
            shared_->wake.wait_for(lock, kSoundStartTimeout, [&] { return shared_->startError || shared_->gotSound; });
        }
        if (!ok) {
            g_warning("The capture session did not start: %s",
                      shared_->startError ? shared_->startError->c_str() : "no frames from the camera");
        } else {
            // Running before `starting` drops, under the same lock: a failure posted in between
            // then reaches the observers instead of being lost.
            shared_->lastFrameUs.store(g_get_monotonic_time());
            // Cleared before `running` goes up, so a reader does not see the new run together with
            // the old failure.
            shared_->failed.store(false);
            shared_->interruption.reset();
            shared_->running.store(true);
        }
        shared_->starting = false;
    }
    shared_->awaitingFrame.store(false);
    if (!ok) {
        for (Preview& preview : previews_) quiescePreview(preview);
        // Takes the pipeline back to NULL so that the camera is released and the next start begins
        // afresh.
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        return false;
    }
    return true;
}

// `running` drops first, so neither the watchdog nor errors posted during the shutdown are
// reported as an interruption.
void GstCaptureSession::stopPipeline() {
    shared_->running.store(false);
    for (Preview& preview : previews_) quiescePreview(preview);
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    shared_->failed.store(false);
}

// The OpenGL stages of a preview drop their context when they stop (PAUSED to READY), and a stage
// stops while the branch's own thread may still be asking it about allocation, for the first frame
// or a new format: a stage without its context then makes a buffer pool without one, and
// GStreamer aborts. The whole pipeline stops its elements from the sinks up, so a preview must
// first be emptied: cut from the tee once no frame passes, then its queue stopped, which waits for
// the frame its thread is carrying. After that no thread is inside the branch while it stops.
void GstCaptureSession::quiescePreview(Preview& preview) {
    // Unlinks the tee's pad but does not release it; reconnectPreviews links the same pad again at
    // the next start.
    if (preview.teePad && gst_pad_is_linked(preview.teePad.get())) unlinkWhenIdle(preview.teePad.get());
    gst_element_set_state(preview.branch->entry(), GST_STATE_READY);
}

// Before the pipeline starts again: the previews emptied by a stop rejoin the tee.
void GstCaptureSession::reconnectPreviews() {
    for (Preview& preview : previews_) {
        // An empty pad belongs to a preview that has not joined the tee; a linked one was not
        // emptied and needs nothing.
        if (!preview.teePad || gst_pad_is_linked(preview.teePad.get())) continue;
        const PadRef binSink = staticPad(preview.branch->bin(), "sink");
        gst_pad_link(preview.teePad.get(), binSink.get());
    }
}

void GstCaptureSession::addPreview(QObject* item, ElementRef sink, PreviewScaling scaling) {
    // The running number keeps the names apart, as a bin refuses two elements of the same name.
    const std::string name = "velvane-preview-" + std::to_string(nextPreview_++);
    std::unique_ptr<PreviewBranch> branch = PreviewBranch::create(name, std::move(sink), scaling);
    if (!branch) {
        g_warning("The live preview needs the OpenGL elements (gstreamer1.0-gl)");
        return;
    }
    GstElement* bin = branch->bin();
    // Entered in the list before it is set up, because applyRotation, applyPicture and showPreview
    // reach previews through that list.
    previews_.push_back(Preview{item, std::move(branch), {}});
    applyRotation();
    applyPicture();
    if (const auto it = previewDisplays_.find(item); it != previewDisplays_.end()) showPreview(item, it->second);

    // Bring it up outside the pipeline first: a sink that cannot use the item fails here, quietly,
    // instead of failing the session.
    if (gst_element_set_state(bin, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        g_warning("The live preview could not start on this video item");
        gst_element_set_state(bin, GST_STATE_NULL);
        // The failed preview is still the last entry, since the list is changed on this one
        // thread.
        previews_.pop_back();
        return;
    }
    // Kept so that the branch can be cut off and joined again, and so that removePreviews can give
    // the pad back to the tee.
    previews_.back().teePad = previews_.back().branch->join(pipeline_.get(), videoTee_.get());
}

// Each preview is emptied, stopped, taken out of the pipeline and only then loses its tee pad. The
// loop does not end at the first match, because an item can have been attached more than once.
void GstCaptureSession::removePreviews(QObject* item) {
    previewDisplays_.erase(item);
    for (auto it = previews_.begin(); it != previews_.end();) {
        if (it->item != item) {
            ++it;
            continue;
        }
        GstElement* bin = it->branch->bin();
        quiescePreview(*it);
        gst_element_set_state(bin, GST_STATE_NULL);
        gst_bin_remove(asBin(pipeline_.get()), bin);
        if (it->teePad) gst_element_release_request_pad(videoTee_.get(), it->teePad.get());
        it = previews_.erase(it);
    }
}

// The display is remembered even when the item has no preview yet; addPreview applies it once
// there is one.
void GstCaptureSession::showPreview(QObject* item, PreviewDisplay display) {
    previewDisplays_[item] = display;
    for (const Preview& preview : previews_) {
        if (preview.item != item) continue;
        preview.branch->setBox({display.width, display.height});
        preview.branch->setShown(display.shown);
    }
}

// 90 is the one angle other than 0 that the connection accepts, so a yes or no is enough for the
// branches.
void GstCaptureSession::applyRotation() {
    const bool turned = previewAngle(connection_) == 90;
    for (const Preview& preview : previews_) preview.branch->setTurned(turned);
}

// Without a camera the branches get a default-made PixelSize.
void GstCaptureSession::applyPicture() {
    PixelSize picture;
    if (builtVideo_) {
        const Dimensions size = builtVideo_->format->dimensions();
        picture = {size.width, size.height};
    }
    for (const Preview& preview : previews_) preview.branch->setPicture(picture);
}

// ---------------------------------------------------------------------------------------------

bool registerPreviewItemType() {
    // Has to run before QML that uses the video item is loaded. The sink made here is dropped on
    // return; false means that the plugin is not installed.
    initializeGStreamer();
    // Loading the plugin registers the QML type.
    const ElementRef sink = make("qml6glsink");
    return static_cast<bool>(sink);
}

}  // namespace velvane::platform::gst
