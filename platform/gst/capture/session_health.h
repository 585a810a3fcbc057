#pragma once

// The health of a capture session: its state (capture_states.h), what its GStreamer threads report
// (pictures and sound arriving, errors on the bus, devices unplugged, the camera stalling) and who
// hears of a failure. Shared between the session, its pipeline thread and GStreamer's threads, which
// only report here: none of them changes the pipeline.

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/gst/capture_states.h"
#include "platform/gst/gst_session.h"
#include "platform/posix/thread_queue.h"

namespace velvane::platform::gst {

class GstCaptureDevice;

struct SessionHealth {
    // Name of the microphone's source bin, by which a bus error is known to be the microphone's.
    static constexpr const char* kAudioSourceName = "velvane-audio-source";

    std::atomic<bool> hasVideo{false};
    std::atomic<bool> rotationSupported{false};
    std::atomic<bool> awaitingFrame{false};
    std::atomic<bool> awaitingSound{false};
    std::atomic<gint64> lastFrameUs{0};  // monotonic time of the last video frame
    std::atomic<GstElement*> audioTee{nullptr};
    std::atomic<SessionState> published{SessionState::idle};  // `state`, for lock-free readers
    // The pipeline thread is inside the state change that starts the pipeline.
    std::atomic<bool> inStart{false};

    std::mutex mutex;  // guards the fields below
    std::condition_variable wake;
    SessionState state = SessionState::idle;
    std::uint64_t run = 0;  // counts starts: what a delayed task was meant for
    std::optional<std::string> startError;
    std::optional<std::string> interruption;  // why the current run stopped working, for the user
    bool gotFrame = false;
    bool gotSound = false;  // the current microphone source has delivered
    std::map<ObserverToken, std::function<void()>> observers;
    ObserverToken nextToken = 1;
    std::vector<std::pair<OutputRef, SessionOutputHook*>> hooks;
    std::optional<VideoStreamInfo> videoStream;
    std::vector<const GstCaptureDevice*> devicesInUse;
    // Called (outside the lock) once the running session has failed, with the failed run: the
    // session stops its pipeline then.
    std::function<void(std::uint64_t run)> onFailed;

    // With `mutex` held: takes the step when the state allows it; refused steps are traced.
    bool step(SessionEvent event);

    // The session stopped working: while starting, the start fails with `reason`; while running,
    // the observers hear of it, once per run. `forUser` completes "Recording stopped because …".
    void fail(const std::string& reason, const std::string& forUser);
    void frameArrived();
    void soundArrived();
    // With `mutex` held: the microphone source is about to (re)start.
    void expectSound();
    // Until the microphone source that was just built delivers (bounded), so that a recording
    // joining now has sound from its first moment: the movie writer takes no track whose format
    // arrives after the movie has begun.
    void awaitSound(std::chrono::milliseconds limit);
    bool uses(const GstCaptureDevice& device);
    std::vector<std::pair<OutputRef, SessionOutputHook*>> outputs();

    // A message of the pipeline's bus that no output claimed: errors and end-of-stream fail the
    // session. Claims what it acts on.
    bool busMessage(GstMessage* message);
};

// GStreamer callbacks get their own reference to the health, released by GStreamer.
gpointer healthData(const std::shared_ptr<SessionHealth>& health);
void releaseHealth(gpointer data);
SessionHealth& healthOf(gpointer data);

// Every half second on `watchdog`: a running session whose camera has sent nothing for `limit` has
// failed.
void watchForStalls(ThreadSerialQueue& watchdog, std::shared_ptr<SessionHealth> health, std::chrono::milliseconds limit);

}  // namespace velvane::platform::gst
