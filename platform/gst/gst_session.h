#pragma once

// What a GStreamer capture session offers the outputs that record from it, and how it tells them
// about its life. The movie-file output implements SessionOutputHook; the session's addOutput finds
// it with dynamic_cast and from then on calls it as described below.
//
// Pipeline shape (one pipeline per session, alive as long as the session):
//
//   camera source -> [decode] -> video tee -> fakesink                  (always: keeps it flowing)
//                                          -> preview branch -> appsink   (one per video item on
//                                             screen, frames at the item's size: preview_branch.h)
//                                          -> ... branches of outputs
//   microphone    -> convert/resample -> audio tee -> fakesink
//                                                  -> ... branches of outputs
//
// Only the session changes its pipeline, and only on its pipeline thread. An output builds a bin of
// its own and asks the session to attach it (attachBranch: the session adds the bin, links its
// entrances to request pads of the tees in idle pad probes, while the pipeline plays) and to detach
// it again (detachBranch). The tees have allow-not-linked set and never depend on a branch to flow.

#include <gst/gst.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/media_time.h"

namespace velvane::platform::gst {

// The video that reaches the video tee, as configured by the session's active format.
struct VideoStreamInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Exact: 1/30 s at 30 fps, 1001/30000 s at 29.97 fps.
    MediaTime frameDuration;
    // Whether the 90-degree rotation is offered: true for phone-mounted sensors and the virtual
    // camera, false for ordinary webcams.
    bool rotationSupported = false;
};

// The session as seen by its outputs. Every method may be called from any thread.
class SessionTap {
public:
    virtual ~SessionTap() = default;

    // Tee carrying the camera's raw video (video/x-raw; the pixel format is the camera's, so a
    // branch converts what it needs). Null while the session has no camera input. Borrowed; the
    // same object for the session's whole life whenever it is not null. For looking only: branches
    // are linked by attachBranch.
    [[nodiscard]] virtual GstElement* videoTee() const = 0;

    // Tee carrying the microphone's sound (audio/x-raw, 48000 Hz, 2 channels, any sample format).
    // Null while the session has no microphone input. Made when a microphone input is committed and
    // dropped when it is removed; outputs hear of both through sessionDidCommitConfiguration.
    [[nodiscard]] virtual GstElement* audioTee() const = 0;

    // The configured video; absent while the session has no camera input.
    [[nodiscard]] virtual std::optional<VideoStreamInfo> videoStream() const = 0;

    // True between a successful startRunning and stopRunning, unless the session failed meanwhile
    // (pipeline error, camera gone, no frames): the interruption observers hear of that.
    [[nodiscard]] virtual bool isRunning() const = 0;

    // Adds `bin` to the pipeline and links its entrances: the first to the video tee, the second (if
    // any) to the audio tee. Runs on the pipeline thread; the caller waits (bounded). On failure
    // nothing of the bin stays in the pipeline. Never call it from the pipeline thread.
    virtual OptionalError attachBranch(GstElement* bin, const std::vector<GstPad*>& entrances) = 0;
    // Unlinks a bin attached before, sets it to NULL and takes it out of the pipeline, on the
    // pipeline thread; the caller waits. Unknown bins are ignored.
    virtual void detachBranch(GstElement* bin) = 0;

    // Why the session stopped working in its current run, in words that complete "Recording stopped
    // because …" (for example "the camera “USB Webcam” was disconnected"); none while it runs well.
    [[nodiscard]] virtual std::optional<std::string> interruption() const { return std::nullopt; }
};

// Implemented by outputs that record from the session's tees.
//
// Unless said otherwise, each call is made on the thread that made the session call causing it (the
// capture queue), so it is ordered with the output's own startRecording/stopRecording calls.
class SessionOutputHook {
public:
    virtual ~SessionOutputHook() = default;

    // addOutput put the output into the session. The tap stays valid until sessionDidRemoveOutput.
    virtual void sessionDidAddOutput(SessionTap& session) = 0;
    // The output left the session (the session is being destroyed). Detach any branch now.
    virtual void sessionDidRemoveOutput(SessionTap& session) = 0;

    // startRunning brought the pipeline to PLAYING and video frames flow.
    virtual void sessionDidStartRunning(SessionTap&) {}
    // The pipeline is about to be set to NULL (stopRunning, a restart after a failure, or the
    // session stopping itself after it failed: that one comes on the session's watchdog thread). A
    // branch still attached goes to NULL with it, so an output finishes its movie here (bounded).
    virtual void sessionWillStopRunning(SessionTap&) {}
    // commitConfiguration changed the inputs or the active format (tees and videoStream may differ).
    virtual void sessionDidCommitConfiguration(SessionTap&) {}

    // Called on the posting (streaming or bus) thread with every message of the pipeline's bus,
    // before the session looks at it. Return true when the message concerns the output's own
    // elements and the output has dealt with it: the session then ignores it, so an error in a
    // recording branch does not interrupt the session. Must not block, nor change pipeline state.
    virtual bool sessionBusMessage(GstMessage*) { return false; }
};

}  // namespace velvane::platform::gst
