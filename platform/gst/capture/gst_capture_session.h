#pragma once

// The GStreamer capture session: one pipeline per session (gst_session.h draws its shape), one state
// (capture_states.h draws its graph).
//
// Threads:
//   - the CaptureSession operations run on the capture queue, except the preview's, which the
//     screens call on the main thread;
//   - the pipeline itself is changed only on the session's pipeline thread (session_pipeline.h):
//     sources, previews and the outputs' branches, which outputs attach and detach through the
//     session (attachBranch, detachBranch). Capture-queue calls wait for it, main-thread calls only
//     post to it;
//   - GStreamer's threads (streaming, bus, device monitor) and the session's watchdog thread only
//     report to the session's state (session_state.h), whose operations say what happened: it
//     takes the step, wakes a waiting start and calls the interruption observers. A failed session stops its pipeline on the watchdog thread, after
//     the outputs have finished their movies.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/gst/gst_session.h"
#include "platform/gst/capture/preview_branch.h"
#include "platform/gst/capture/session_state.h"
#include "platform/gst/capture/session_pipeline.h"
#include "platform/posix/thread_queue.h"

class QObject;

namespace velvane::platform::gst {

class DeviceRegistry;

class GstCaptureSession final : public CaptureSession,
                                public SessionTap,
                                public std::enable_shared_from_this<GstCaptureSession> {
public:
    // A running session that delivers no video frame for this long counts as interrupted.
    static constexpr std::chrono::milliseconds kStallTimeout{2000};
    // How long startRunning waits for the first frame.
    static constexpr std::chrono::milliseconds kStartTimeout{5000};
    // How long a microphone joining the session (or starting with it) may take to deliver sound.
    static constexpr std::chrono::milliseconds kSoundStartTimeout = SessionPipeline::kSoundStartTimeout;
    // How long the session's end waits for its pipeline thread before leaving it to finish alone.
    static constexpr std::chrono::milliseconds kCloseLimit{3000};

    // Sessions are shared (the preview connection refers back to its session): make them here.
    static std::shared_ptr<GstCaptureSession> create(std::shared_ptr<DeviceRegistry> registry);
    explicit GstCaptureSession(std::shared_ptr<DeviceRegistry> registry);
    ~GstCaptureSession() override;
    GstCaptureSession(const GstCaptureSession&) = delete;
    GstCaptureSession& operator=(const GstCaptureSession&) = delete;

    void beginConfiguration() override;
    void commitConfiguration() override;

    [[nodiscard]] bool canAddInput(const DeviceInput& input) const override;
    void addInput(InputRef input) override;
    void removeInput(const DeviceInput& input) override;
    [[nodiscard]] std::vector<InputRef> inputs() const override;

    [[nodiscard]] bool canAddOutput(const MovieFileOutput& output) const override;
    void addOutput(OutputRef output) override;
    [[nodiscard]] std::vector<OutputRef> outputs() const override;

    [[nodiscard]] bool isRunning() const override;
    void startRunning() override;
    void stopRunning() override;
    [[nodiscard]] SessionState state() const { return state_->state(); }

    ObserverToken addInterruptionObserver(std::function<void()> handler) override;
    void removeInterruptionObserver(ObserverToken token) override;

    [[nodiscard]] ConnectionRef previewConnection() const override;
    void attachPreview(PreviewSurface& surface) override;
    void detachPreview(PreviewSurface& surface) override;
    void setPreviewDisplay(PreviewSurface& surface, PreviewDisplay display) override;

    // SessionTap
    [[nodiscard]] GstElement* videoTee() const override;
    [[nodiscard]] GstElement* audioTee() const override;
    [[nodiscard]] std::optional<VideoStreamInfo> videoStream() const override;
    [[nodiscard]] std::optional<std::string> interruption() const override;
    OptionalError attachBranch(GstElement* bin, const std::vector<GstPad*>& entrances) override;
    void detachBranch(GstElement* bin) override;

    // The session's pipeline, for looking at it (tests). The same object for the session's life.
    [[nodiscard]] GstElement* pipeline() const { return pipeline_->pipeline(); }

    // Main thread, from the preview connection: the angle changed.
    void previewRotationChanged();

private:
    // Capture queue.
    void applyConfiguration();
    [[nodiscard]] std::optional<VideoConfig> desiredVideo() const;
    [[nodiscard]] std::shared_ptr<GstCaptureDevice> desiredAudio() const;
    // Tells the outputs the pipeline is about to stop, so they finish their movies first.
    void outputsWillStop();
    // Watchdog thread: the session failed in `run`; the outputs finish and the camera is released.
    void stopAfterFailure(std::uint64_t run);

    std::shared_ptr<DeviceRegistry> registry_;
    std::shared_ptr<CaptureSessionState> state_;
    std::shared_ptr<CaptureConnection> connection_;
    ObserverToken removalToken_ = 0;

    // Capture queue.
    std::vector<InputRef> inputs_;
    std::vector<OutputRef> outputs_;
    int configurationDepth_ = 0;

    std::shared_ptr<SessionPipeline> pipeline_;
    // Runs the stall check and the stop after a failure (a thread of its own, so the check goes on
    // while the pipeline thread waits). Stopped first in the destructor, which waits for a task under way.
    std::unique_ptr<ThreadSerialQueue> watchdog_;
};

}  // namespace velvane::platform::gst
