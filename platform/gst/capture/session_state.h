#pragma once

// The state of one capture session, in one object with one lock: where the session is in its life
// (capture_states.h draws it), which start it is in, what its GStreamer threads report (pictures and
// sound arriving, errors on the bus, devices unplugged, the camera stalling) and who hears of a
// failure. The session, its pipeline thread, GStreamer's threads and the watchdog call the operations
// below; none of them touches a field, and none of them changes the pipeline from here.
//
// Threads:
//   capture queue     configure, beginStart/awaitStart, beginStop, close, outputs and observers
//   pipeline thread   isCurrent, the microphone's expectSound/awaitSound/setAudioTee, restartStallClock,
//                     enteringPlay/leftPlay
//   streaming threads frameArrived, soundArrived (the probes: lock-free unless a start waits)
//   bus thread        busMessage
//   watchdog          checkForStall, isCurrent
//   any thread        fail and the readers at the bottom
// Handlers (the observers, the failure handler) are called outside the lock.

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
#include <utility>
#include <vector>

#include "platform/capture.h"
#include "platform/gst/capture_states.h"
#include "platform/gst/gst_session.h"
#include "platform/posix/thread_queue.h"

namespace velvane::platform::gst {

class GstCaptureDevice;

class CaptureSessionState {
public:
    // Name of the microphone's source bin, by which a bus error is known to be the microphone's.
    static constexpr const char* kAudioSourceName = "velvane-audio-source";
    using Outputs = std::vector<std::pair<OutputRef, SessionOutputHook*>>;

    // --- Capture queue

    // The session's configuration was applied: the devices it uses (for unplugging) and the video
    // that reaches its tee (none: no camera).
    void configure(std::vector<const GstCaptureDevice*> devices, std::optional<VideoStreamInfo> video);

    // Begins a start from idle or failed: a new run, no picture or error seen yet. Nothing when the
    // state refuses (traced).
    [[nodiscard]] std::optional<std::uint64_t> beginStart();
    // Waits for the start begun last to show its first picture (when there is a camera) within
    // `pictureLimit`, then its microphone's first sound within `soundLimit`, or for a failure. Then
    // the session is running (true) or back to idle (false).
    bool awaitStart(std::chrono::milliseconds pictureLimit, std::chrono::milliseconds soundLimit);
    // A stop from running or failed; false when the state refuses it (traced).
    bool beginStop();
    // The session is going: every later step is refused and the failure handler is dropped.
    void close();

    // Who hears of a failure of the running session (once per run, outside the lock).
    ObserverToken addObserver(std::function<void()> handler);
    void removeObserver(ObserverToken token);
    // Called (outside the lock) once the running session has failed, with the failed run: the
    // session stops its pipeline then.
    void onFailure(std::function<void(std::uint64_t run)> handler);
    void addOutput(OutputRef output, SessionOutputHook* hook);

    // --- Pipeline thread

    // Whether `run` is still the session's current run and in `state` (a start or failure that was
    // overtaken leaves the pipeline alone).
    [[nodiscard]] bool isCurrent(std::uint64_t run, SessionState state) const;
    // A microphone source was just built: its first sound is awaited from now on.
    void expectSound();
    // Until the microphone source that was just built delivers (bounded), so that a recording
    // joining now has sound from its first moment: the movie writer takes no track whose format
    // arrives after the movie has begun.
    void awaitSound(std::chrono::milliseconds limit);
    void setAudioTee(GstElement* tee);
    // A camera source (re)started: it gets the stall check's full grace time.
    void restartStallClock();
    // Around the state change that sets the pipeline playing, which a camera can hold for long.
    void enteringPlay();
    void leftPlay();

    // --- GStreamer's threads (the probes on the tees, the bus) and the watchdog

    void frameArrived();
    void soundArrived();
    // A message of the pipeline's bus that no output claimed: errors and end-of-stream fail the
    // session. Claims what it acts on.
    bool busMessage(GstMessage* message);
    // A running session whose camera has sent nothing for `limit` has failed.
    void checkForStall(std::chrono::milliseconds limit);

    // --- Any thread

    // The session stopped working: while starting, the start fails with `reason`; while running,
    // the observers hear of it, once per run. `forUser` completes "Recording stopped because …".
    void fail(const std::string& reason, const std::string& forUser);

    [[nodiscard]] SessionState state() const { return published_.load(); }
    [[nodiscard]] bool hasVideo() const { return hasVideo_.load(); }
    [[nodiscard]] bool rotationSupported() const { return rotationSupported_.load(); }
    [[nodiscard]] GstElement* audioTee() const { return audioTee_.load(); }
    [[nodiscard]] bool inPlay() const { return inPlay_.load(); }
    [[nodiscard]] bool uses(const GstCaptureDevice& device) const;
    // The camera in use when it was pulled out (its device node is gone, or the monitor said so).
    // Waits up to a second for either. On the thread of the stream that failed.
    [[nodiscard]] std::optional<std::string> unpluggedCamera(int looks = 20) const;
    [[nodiscard]] Outputs outputs() const;
    [[nodiscard]] std::optional<VideoStreamInfo> videoStream() const;
    [[nodiscard]] std::optional<std::string> interruption() const;

    // GStreamer callbacks (probes) get their own reference to the state, released by GStreamer.
    static gpointer probeData(const std::shared_ptr<CaptureSessionState>& state);
    static void releaseProbeData(gpointer data);
    static CaptureSessionState& ofProbeData(gpointer data);

private:
    // With `mutex_` held: takes the step when the state allows it; refused steps are traced.
    bool step(SessionEvent event);
    void expectSoundLocked();

    // Written by configure (capture queue) and the pipeline thread; read lock-free anywhere.
    std::atomic<bool> hasVideo_{false};
    std::atomic<bool> rotationSupported_{false};
    std::atomic<GstElement*> audioTee_{nullptr};
    std::atomic<bool> inPlay_{false};
    // Set while a start waits for its first picture or sound, so that the probes take the lock only then.
    std::atomic<bool> awaitingFrame_{false};
    std::atomic<bool> awaitingSound_{false};
    std::atomic<gint64> lastFrameUs_{0};  // monotonic time of the last video frame
    std::atomic<SessionState> published_{SessionState::idle};  // `state_`, for lock-free readers

    mutable std::mutex mutex_;  // guards every field below
    std::condition_variable wake_;  // a start's picture, sound or failure; the microphone's sound
    SessionState state_ = SessionState::idle;
    std::uint64_t run_ = 0;  // counts starts: what a delayed task was meant for
    std::optional<std::string> startError_;
    std::optional<std::string> interruption_;  // why the current run stopped working, for the user
    bool gotFrame_ = false;
    bool gotSound_ = false;  // the current microphone source has delivered
    std::map<ObserverToken, std::function<void()>> observers_;
    ObserverToken nextToken_ = 1;
    Outputs outputs_;
    std::optional<VideoStreamInfo> videoStream_;
    std::vector<const GstCaptureDevice*> devicesInUse_;
    std::function<void(std::uint64_t run)> onFailed_;
};

// Every half second on `watchdog`: the state's stall check.
void watchForStalls(ThreadSerialQueue& watchdog, std::shared_ptr<CaptureSessionState> state, std::chrono::milliseconds limit);

}  // namespace velvane::platform::gst
