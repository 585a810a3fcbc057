#pragma once

// The pipeline of a capture session and the one thread that changes it (gst_session.h draws its
// shape). Everything here runs on that thread: the session calls run() to wait for a step and
// post() to queue one. The object lives as long as a step still needs it, so a session can let go
// of a pipeline thread that a camera keeps inside GStreamer (a PipeWire node that stopped answering
// holds a state change for half a minute) without waiting for it.

#include <gst/gst.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/completion.h"
#include "platform/gst/bus_observer.h"
#include "platform/gst/capture/caps_formats.h"
#include "platform/gst/capture/gst_device.h"
#include "platform/gst/gst_ref.h"
#include "platform/gst/pad_links.h"
#include "platform/gst/capture/preview_branch.h"
#include "platform/gst/capture/session_state.h"
#include "platform/posix/thread_queue.h"

class QObject;

namespace velvane::platform::gst {

struct VideoConfig {
    std::shared_ptr<GstCaptureDevice> device;
    std::shared_ptr<const GstCaptureFormat> format;
    Fraction rate;
    friend bool operator==(const VideoConfig&, const VideoConfig&) = default;
};

class SessionPipeline final : public std::enable_shared_from_this<SessionPipeline> {
public:
    // How long a microphone joining the session (or starting with it) may take to deliver sound.
    static constexpr std::chrono::milliseconds kSoundStartTimeout{3000};

    explicit SessionPipeline(std::shared_ptr<CaptureSessionState> state);
    ~SessionPipeline();
    SessionPipeline(const SessionPipeline&) = delete;
    SessionPipeline& operator=(const SessionPipeline&) = delete;

    // Runs `work` on the pipeline thread and waits for it.
    template <class F>
    auto run(F&& work) -> decltype(work()) {
        using Result = decltype(work());
        if constexpr (std::is_void_v<Result>) {
            worker_.sync(work);
        } else {
            std::optional<Result> result;
            worker_.sync([&] { result.emplace(work()); });
            return std::move(*result);
        }
    }
    // Queues `work` on the pipeline thread; the pipeline stays alive until it has run.
    template <class F>
    void post(F&& work) {
        worker_.async([self = shared_from_this(), work = std::forward<F>(work)]() mutable { work(*self); });
    }
    // Tears everything down on the pipeline thread; waits at most `limit` for it. When the thread is
    // stuck in GStreamer longer, the teardown happens once it comes back, and the object goes then.
    bool close(std::chrono::milliseconds limit);

    // Pipeline thread, from here on.
    [[nodiscard]] GstElement* pipeline() const { return pipeline_.get(); }
    [[nodiscard]] GstElement* videoTee() const { return videoTee_.get(); }

    // Builds what differs from `video` and `audio`; true when anything changed.
    bool reconfigure(const std::optional<VideoConfig>& video, const std::shared_ptr<GstCaptureDevice>& audio);
    // Sets the pipeline playing for start number `run`; a failure is reported to the session's state.
    void play(std::uint64_t run);
    // Stops the pipeline (previews emptied first); with a run, only if that run is still the
    // session's and in `state` (a start or failure that was overtaken leaves the pipeline alone).
    void stop();
    void stopIf(std::uint64_t run, SessionState state);

    void addPreview(QObject* item, ElementRef sink);
    void removePreviews(QObject* item);
    void showPreview(QObject* item, PreviewDisplay display);
    void setPreviewTurned(bool turned);

    OptionalError attachBranch(GstElement* bin, const std::vector<GstPad*>& entrances);
    void detachBranch(GstElement* bin);

private:
    struct Preview {
        QObject* item = nullptr;  // compared only, never used: the sink holds its own link to it
        std::unique_ptr<PreviewBranch> branch;
        PadRef teePad;
    };

    bool buildVideo(const VideoConfig& config);
    void teardownVideo();
    bool buildAudio(const std::shared_ptr<GstCaptureDevice>& device);
    void teardownAudio();
    void teardown();
    void quiescePreview(Preview& preview);
    void reconnectPreviews();
    void applyPicture();
    [[nodiscard]] bool playing() const;

    std::shared_ptr<CaptureSessionState> state_;
    ElementRef pipeline_;
    std::unique_ptr<BusObserver> bus_;
    ElementRef videoTee_;
    PadRef videoTeeSink_;
    ElementRef videoSource_;
    std::optional<VideoConfig> builtVideo_;
    std::vector<ElementRef> audioChain_;  // source bin, tee, sink
    std::shared_ptr<GstCaptureDevice> builtAudio_;
    std::vector<Preview> previews_;
    // What the screen said about each item, kept from before its branch exists until it is detached.
    std::map<QObject*, PreviewDisplay> previewDisplays_;
    bool previewTurned_ = false;
    unsigned nextPreview_ = 0;
    gulong frameProbe_ = 0;
    std::map<GstElement*, TeeBranch> branches_;  // the outputs' bins, linked to the tees
    bool closed_ = false;

    // Last member: destroyed (joined) first. Destroyed from its own task when the last reference goes
    // there: the thread then ends by itself.
    ThreadSerialQueue worker_{"velvane.pipeline"};
};

}  // namespace velvane::platform::gst
