#pragma once

// The GStreamer capture session: one pipeline per session (see gst_session.h for its shape).
//
// Threading: the CaptureSession operations run on the capture queue, except previewConnection,
// attachPreview and detachPreview, which the screens call on the main thread. All changes of the
// pipeline itself run on one worker thread of the session's own ("pipeline thread"): capture-queue
// calls wait for it (startRunning until the pipeline plays or fails), main-thread calls only post.
// GStreamer's threads (streaming, bus, device monitor) and the session's watchdog thread only set
// flags, wake waiters and call the interruption observers.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/gst/caps_formats.h"
#include "platform/gst/gst_device.h"
#include "platform/gst/gst_ref.h"
#include "platform/gst/gst_session.h"
#include "platform/gst/preview_branch.h"
#include "platform/thread_queue.h"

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
    static constexpr std::chrono::milliseconds kSoundStartTimeout{3000};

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

    ObserverToken addInterruptionObserver(std::function<void()> handler) override;
    void removeInterruptionObserver(ObserverToken token) override;

    [[nodiscard]] ConnectionRef previewConnection() const override;
    void attachPreview(QObject* videoItem) override;
    void detachPreview(QObject* videoItem) override;
    void setPreviewDisplay(QObject* videoItem, PreviewDisplay display) override;

    // SessionTap
    [[nodiscard]] GstElement* pipeline() const override { return pipeline_.get(); }
    [[nodiscard]] GstElement* videoTee() const override;
    [[nodiscard]] GstElement* audioTee() const override;
    [[nodiscard]] std::optional<VideoStreamInfo> videoStream() const override;
    [[nodiscard]] std::optional<std::string> interruption() const override;

    // Main thread, from the preview connection: the angle changed.
    void previewRotationChanged();

    struct Shared;  // state shared with GStreamer's threads

private:
    struct VideoConfig {
        std::shared_ptr<GstCaptureDevice> device;
        std::shared_ptr<const GstCaptureFormat> format;
        Fraction rate;
        friend bool operator==(const VideoConfig&, const VideoConfig&) = default;
    };
    struct Preview {
        QObject* item = nullptr;  // compared only, never used: the sink holds its own link to it
        std::unique_ptr<PreviewBranch> branch;
        PadRef teePad;
    };

    // Capture queue.
    void applyConfiguration();
    [[nodiscard]] std::optional<VideoConfig> desiredVideo() const;
    [[nodiscard]] std::shared_ptr<GstCaptureDevice> desiredAudio() const;
    template <class F>
    void forEachHook(F&& call);

    // Pipeline thread.
    template <class F>
    auto onPipelineThread(F&& work) -> decltype(work());
    bool reconfigure(const std::optional<VideoConfig>& video, const std::shared_ptr<GstCaptureDevice>& audio);
    bool buildVideo(const VideoConfig& config);
    void teardownVideo();
    bool buildAudio(const std::shared_ptr<GstCaptureDevice>& device);
    void teardownAudio();
    bool startPipeline();
    void stopPipeline();
    void addPreview(QObject* item, ElementRef sink, PreviewScaling scaling);
    void removePreviews(QObject* item);
    void quiescePreview(Preview& preview);
    void reconnectPreviews();
    void showPreview(QObject* item, PreviewDisplay display);
    void applyRotation();
    void applyPicture();
    [[nodiscard]] bool pipelinePlaying() const;

    std::shared_ptr<DeviceRegistry> registry_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<CaptureConnection> connection_;
    ObserverToken removalToken_ = 0;
    // Main thread: where preview frames are scaled, asked of OpenGL with the first item.
    std::optional<PreviewScaling> previewScaling_;

    // Capture queue.
    std::vector<InputRef> inputs_;
    std::vector<OutputRef> outputs_;
    int configurationDepth_ = 0;
    bool pipelineActive_ = false;  // set to PLAYING since the last stop

    // Pipeline thread (created once, torn down in the destructor).
    ElementRef pipeline_;
    ElementRef videoTee_;
    PadRef videoTeeSink_;
    ElementRef videoSource_;
    std::optional<VideoConfig> builtVideo_;
    std::vector<ElementRef> audioChain_;  // source bin, tee, queue, sink
    std::shared_ptr<GstCaptureDevice> builtAudio_;
    std::vector<Preview> previews_;
    // What the screen said about each item, kept from before its branch exists until it is detached.
    std::map<QObject*, PreviewDisplay> previewDisplays_;
    unsigned nextPreview_ = 0;
    gulong frameProbe_ = 0;

    // Runs the stall check (a thread of its own, so the check goes on while the pipeline thread
    // waits). Stopped first in the destructor, which waits for a check under way.
    std::unique_ptr<ThreadSerialQueue> watchdog_;

    // Last member: destroyed (joined) first, so no task outlives the members it uses.
    std::unique_ptr<ThreadSerialQueue> worker_;
};

// Makes the video item type of the qml6 plugin (GstGLQt6VideoItem in the QML module
// org.freedesktop.gstreamer.Qt6GLVideoItem 1.0) known to QML. Call once on the main thread,
// before loading QML that uses it; returns false when the plugin is missing.
bool registerPreviewItemType();

}  // namespace velvane::platform::gst
