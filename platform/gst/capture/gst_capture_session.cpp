/*
 * Turns a list of inputs and outputs into a running GStreamer pipeline and keeps both in step with
 * one shared state. Edits to the lists gather until the configuration is committed; the wanted
 * camera, rate and microphone are then worked out, told to the state and handed to the pipeline. A
 * start or stop asks the state for the step first and then lets the pipeline act, while a failure
 * comes back from the state through the watchdog queue. Work whose result the caller needs goes
 * through `run`, which waits, and work that must not hold up the caller goes through `post`. A run
 * number ties late tasks to the start they belong to.
 */
#include "platform/gst/capture/gst_capture_session.h"

#include <QObject>

#include <algorithm>
#include <atomic>

#include "platform/gst/capture/device_registry.h"
#include "platform/gst/gst_debug.h"
#include "platform/gst/video_frame_feed.h"

namespace velvane::platform::gst {

namespace {

// The connection between the camera and the on-screen preview.
class PreviewConnection final : public CaptureConnection {
public:
    PreviewConnection(std::shared_ptr<const CaptureSessionState> state, std::weak_ptr<GstCaptureSession> session)
        : state_(std::move(state)), session_(std::move(session)) {}

    [[nodiscard]] bool isEnabled() const override { return true; }
    // Upright always works; a quarter turn depends on the current video device, so the answer for
    // 90 can change when the session is configured again.
    [[nodiscard]] bool isVideoRotationAngleSupported(double degrees) const override {
        return degrees == 0 || (degrees == 90 && state_->rotationSupported());
    }
    [[nodiscard]] double videoRotationAngle() const override { return angle_.load(); }
    void setVideoRotationAngle(double degrees) override {
        // The exchange stores the new angle and yields the old one in one step, so setting 90
        // twice tells the session once. An unsupported angle is dropped before it is stored.
        if (!isVideoRotationAngleSupported(degrees) || angle_.exchange(degrees) == degrees) return;
        if (const auto session = session_.lock()) session->previewRotationChanged();
    }

private:
    std::shared_ptr<const CaptureSessionState> state_;
    // Weak because the session owns this connection through `connection_`: a shared pointer here
    // would form a cycle and neither would ever be freed.
    std::weak_ptr<GstCaptureSession> session_;
    std::atomic<double> angle_{0};
};

QObject* itemOf(const PreviewSurface& surface) { return static_cast<QObject*>(surface.nativeItem()); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

std::shared_ptr<GstCaptureSession> GstCaptureSession::create(std::shared_ptr<DeviceRegistry> registry) {
    auto session = std::make_shared<GstCaptureSession>(std::move(registry));
    // Done here and not in the constructor, since the connection needs a weak pointer to the
    // session and none exists until `make_shared` has returned.
    session->connection_ = std::make_shared<PreviewConnection>(session->state_, session);
    std::weak_ptr<GstCaptureSession> weak = session;
    // The state outlives a call from any reporting thread, so its callback holds the session
    // weakly; a strong pointer would keep the session alive through its own state.
    session->state_->onFailure([weak](std::uint64_t run) {
        const auto self = weak.lock();
        if (!self || !self->watchdog_) return;
        // The stop moves to the watchdog queue because it waits for the outputs and the pipeline,
        // which the thread reporting the failure must not do. The session is looked up again when
        // the task runs, as it may have gone by then.
        self->watchdog_->async([weak, run] {
            if (const auto alive = weak.lock()) alive->stopAfterFailure(run);
        });
    });
    return session;
}

GstCaptureSession::GstCaptureSession(std::shared_ptr<DeviceRegistry> registry)
    : registry_(std::move(registry)),
      state_(std::make_shared<CaptureSessionState>()),
      pipeline_(std::make_shared<SessionPipeline>(state_)),
      watchdog_(std::make_unique<ThreadSerialQueue>("velvane.watchdog")) {
    watchForStalls(*watchdog_, state_, kStallTimeout);
    // Captures the state and not `this`, so a removal reported while the session is being
    // destroyed touches nothing but the state, which the capture keeps alive.
    removalToken_ = registry_->addRemovalObserver([state = state_](const GstCaptureDevice& device) {
        if (!state->uses(device)) return;
        const char* what = device.mediaType() == MediaType::audio ? "microphone" : "camera";
        state->fail("“" + device.localizedName() + "” was disconnected",
                     std::string("the ") + what + " “" + device.localizedName() + "” was disconnected");
    });
}

GstCaptureSession::~GstCaptureSession() {
    // The order matters: the state is closed first, the outputs let go while the session's members
    // still exist, then the sources of further calls (registry, watchdog) are cut off, and the
    // pipeline goes last.
    state_->close();
    for (const auto& [output, hook] : state_->outputs()) hook->sessionDidRemoveOutput(*this);
    registry_->removeRemovalObserver(removalToken_);
    watchdog_.reset();  // waits for a task under way; drops the next one
    // A start the session gave up on may still hold the pipeline thread (a camera that stopped
    // answering): the teardown then follows it whenever it returns, without anyone waiting.
    pipeline_->close(state_->inPlay() ? std::chrono::milliseconds(0) : kCloseLimit);
}

namespace {

template <class F>
void forEachHook(const std::vector<OutputRef>& outputs, F&& call) {
    // Outputs that don't implement SessionOutputHook are passed over.
    for (const OutputRef& output : outputs) {
        if (auto* hook = dynamic_cast<SessionOutputHook*>(output.get())) call(*hook);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Configuration (capture queue)

void GstCaptureSession::beginConfiguration() { ++configurationDepth_; }

// Nested pairs count as one: after two begins, the first commit takes the depth from 2 to 1 and
// changes nothing, the second reaches 0 and applies. A commit without a begin leaves the depth at
// 0 and still applies.
void GstCaptureSession::commitConfiguration() {
    if (configurationDepth_ > 0) --configurationDepth_;
    if (configurationDepth_ == 0) applyConfiguration();
}

// Allows one connected input per media type: with a camera present, a second camera is refused but
// a microphone is accepted. Refusing foreign input classes here is what the static casts in
// `desiredVideo` and `desiredAudio` rely on.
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

void GstCaptureSession::removeInput(const DeviceInput& input) {
    const auto it = std::find_if(inputs_.begin(), inputs_.end(), [&](const InputRef& i) { return i.get() == &input; });
    if (it == inputs_.end()) return;
    // The list may hold the last reference, so `input` must not be used after this.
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
        // The state keeps its own list because the failure stop runs on the watchdog thread, where
        // `outputs_`, which belongs to the capture queue, must not be read. The output is passed
        // along with the bare hook pointer, which points into the same object.
        state_->addOutput(output, hook);
        hook->sessionDidAddOutput(*this);
    }
}

std::vector<OutputRef> GstCaptureSession::outputs() const { return outputs_; }

std::optional<VideoConfig> GstCaptureSession::desiredVideo() const {
    for (const InputRef& input : inputs_) {
        const auto& device = static_cast<const GstDeviceInput&>(*input).gstDevice();
        if (device->mediaType() != MediaType::video) continue;
        const auto& format = device->activeGstFormat();
        // A camera without an active format counts as no video at all, so the session is
        // configured as if it had none.
        if (!format) return std::nullopt;
        Fraction rate = rateOfDuration(device->activeVideoMinFrameDuration());
        // Without a usable frame duration on the device, the top rate of the format's first range
        // is taken.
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

void GstCaptureSession::applyConfiguration() {
    const std::optional<VideoConfig> video = desiredVideo();
    const std::shared_ptr<GstCaptureDevice> audio = desiredAudio();
    std::vector<const GstCaptureDevice*> devices;
    if (video) devices.push_back(video->device.get());
    if (audio) devices.push_back(audio.get());
    std::optional<VideoStreamInfo> stream;
    if (video) {
        const Dimensions size = video->format->dimensions();
        // The frame duration is the rate turned upside down: 30000/1001 frames a second gives
        // 1001/30000 of a second.
        stream = VideoStreamInfo{size.width, size.height, MediaTime{video->rate.den, video->rate.num},
                                 video->device->rotationSupported()};
    }
    state_->configure(std::move(devices), stream);

    // Capturing the locals by reference works because `run` returns after the task has finished.
    // The outputs hear of a commit only if the pipeline reports a change.
    const bool changed = pipeline_->run([&] { return pipeline_->reconfigure(video, audio); });
    if (changed) forEachHook(outputs_, [this](SessionOutputHook& hook) { hook.sessionDidCommitConfiguration(*this); });
}

// ---------------------------------------------------------------------------------------------
// Running (capture queue)

bool GstCaptureSession::isRunning() const { return state_->state() == SessionState::running; }

void GstCaptureSession::outputsWillStop() {
    forEachHook(outputs_, [this](SessionOutputHook& hook) { hook.sessionWillStopRunning(*this); });
}

void GstCaptureSession::startRunning() {
    const SessionState before = state();
    if (before != SessionState::idle && before != SessionState::failed) {
        VELVANE_DEBUG("Capture session: start refused while %s", name(before));
        return;
    }
    if (before == SessionState::failed) {
        // A failed run: start again from scratch (the failure's own stop may still be under way).
        outputsWillStop();
        // Waits, so the configuration below meets a pipeline that has already been stopped.
        pipeline_->run([this] { pipeline_->stop(); });
    }
    // Settings changed on the device outside a configuration take effect now.
    if (configurationDepth_ == 0) applyConfiguration();

    // The run number goes with the tasks posted below, so one that runs late can be told apart
    // from a newer start.
    const std::optional<std::uint64_t> begun = state_->beginStart();
    if (!begun) return;
    const std::uint64_t run = *begun;
    // The pipeline thread may stay inside GStreamer long after a camera stopped answering: the wait
    // below is for the first picture or a failure, whichever comes first, never for that thread.
    pipeline_->post([run](SessionPipeline& pipeline) { pipeline.play(run); });

    if (!state_->awaitStart(kStartTimeout, kSoundStartTimeout)) {
        // Queued behind the start, however long that takes; skipped if a new start came first.
        pipeline_->post([run](SessionPipeline& pipeline) {
            // The graph is dumped before the stop, while it still shows where the start got stuck.
            dumpGraph(pipeline.pipeline(), "start-failed");
            pipeline.stopIf(run, SessionState::idle);
        });
        return;
    }
    forEachHook(outputs_, [this](SessionOutputHook& hook) { hook.sessionDidStartRunning(*this); });
}

void GstCaptureSession::stopRunning() {
    const SessionState before = state();
    if (before != SessionState::running && before != SessionState::failed) {
        VELVANE_DEBUG("Capture session: stop refused while %s", name(before));
        return;
    }
    // The outputs finish before the state leaves its present step and while the pipeline still
    // stands; stopping first would cut off the end of a movie.
    outputsWillStop();
    if (!state_->beginStop()) return;
    pipeline_->run([this] { pipeline_->stop(); });
}

void GstCaptureSession::stopAfterFailure(std::uint64_t run) {
    // If run 3 failed and run 4 has begun since, this task does nothing. `stopIf` checks the run
    // again on the pipeline thread, because a new start may slip in while the outputs finish.
    if (!state_->isCurrent(run, SessionState::failed)) return;
    for (const auto& [output, hook] : state_->outputs()) hook->sessionWillStopRunning(*this);
    pipeline_->run([this, run] { pipeline_->stopIf(run, SessionState::failed); });
}

ObserverToken GstCaptureSession::addInterruptionObserver(std::function<void()> handler) {
    return state_->addObserver(std::move(handler));
}

void GstCaptureSession::removeInterruptionObserver(ObserverToken token) {
    state_->removeObserver(token);
}

// ---------------------------------------------------------------------------------------------
// Tap (any thread)

GstElement* GstCaptureSession::videoTee() const { return state_->hasVideo() ? pipeline_->videoTee() : nullptr; }

GstElement* GstCaptureSession::audioTee() const { return state_->audioTee(); }

std::optional<VideoStreamInfo> GstCaptureSession::videoStream() const {
    return state_->videoStream();
}

std::optional<std::string> GstCaptureSession::interruption() const {
    return state_->interruption();
}

OptionalError GstCaptureSession::attachBranch(GstElement* bin, const std::vector<GstPad*>& entrances) {
    return pipeline_->run([&] { return pipeline_->attachBranch(bin, entrances); });
}

void GstCaptureSession::detachBranch(GstElement* bin) {
    pipeline_->run([&] { pipeline_->detachBranch(bin); });
}

// ---------------------------------------------------------------------------------------------
// Preview (main thread)

ConnectionRef GstCaptureSession::previewConnection() const {
    // Without video there is nothing to rotate, so callers must expect null; the connection
    // itself, with its angle, lives on and is handed out again once video returns.
    if (!state_->hasVideo()) return nullptr;
    return connection_;
}

void GstCaptureSession::attachPreview(PreviewSurface& surface) {
    QObject* videoItem = itemOf(surface);
    qt::VideoPicture* target = videoPictureOf(videoItem);
    if (target == nullptr) {
        // A surface without an item is ignored quietly; an item of the wrong kind gets a warning.
        if (videoItem != nullptr) g_warning("attachPreview needs a VideoPicture item");
        return;
    }
    ElementRef sink = makeVideoFrameSink(target, false);
    if (!sink) {
        g_warning("No appsink: the live preview needs gstreamer1.0-plugins-base");
        return;
    }
    // The item's address also serves as the key by which `detachPreview` and `setPreviewDisplay`
    // find this preview later.
    pipeline_->post([videoItem, sink = std::move(sink)](SessionPipeline& pipeline) { pipeline.addPreview(videoItem, sink); });
}

void GstCaptureSession::detachPreview(PreviewSurface& surface) {
    QObject* videoItem = itemOf(surface);
    if (videoItem == nullptr) return;
    pipeline_->post([videoItem](SessionPipeline& pipeline) { pipeline.removePreviews(videoItem); });
}

void GstCaptureSession::setPreviewDisplay(PreviewSurface& surface, PreviewDisplay display) {
    QObject* videoItem = itemOf(surface);
    if (videoItem == nullptr) return;
    pipeline_->post([videoItem, display](SessionPipeline& pipeline) { pipeline.showPreview(videoItem, display); });
}

void GstCaptureSession::previewRotationChanged() {
    // The pipeline knows just upright or turned, so 90 becomes true and 0 false.
    const bool turned = connection_ && connection_->videoRotationAngle() == 90;
    pipeline_->post([turned](SessionPipeline& pipeline) { pipeline.setPreviewTurned(turned); });
}

}  // namespace velvane::platform::gst
