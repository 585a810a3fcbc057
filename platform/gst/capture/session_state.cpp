/*
 * Holds the state that the threads of a capture session share: where the session stands, which run
 * it is on, and what was learned about its pictures, sound and failures. A start is armed by
 * beginStart(), then awaitStart() sleeps on wake_ until frameArrived(), soundArrived() or fail()
 * reports from another thread. Fields that belong together change under mutex_, while flags needed
 * for each frame or watchdog check are atomics, so those paths rarely lock. Once the session runs,
 * checkForStall() and busMessage() feed fail(), which records the interruption and calls the
 * observers.
 */
#include "platform/gst/capture/session_state.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/gst/bus_observer.h"
#include "platform/gst/capture/gst_device.h"
#include "platform/gst/gst_debug.h"
#include "platform/gst/gst_ref.h"
#include "platform/handover.h"

namespace velvane::platform::gst {

// The caller holds mutex_. An event that next() does not allow in the current state changes
// nothing and returns false, so callers can use the result as their guard.
bool CaptureSessionState::step(SessionEvent event) {
    const std::optional<SessionState> to = next(state_, event);
    if (!to) {
        VELVANE_DEBUG("Capture session: %s refused while %s", name(event), name(state_));
        return false;
    }
    // Counted only on entering starting, so a run number names one start. If run 4 fails and a new
    // start makes run_ 5, isCurrent(4, ...) is false and late work for run 4 can be recognised.
    if (*to == SessionState::starting && state_ != SessionState::starting) ++run_;
    VELVANE_DEBUG("Capture session: %s -> %s (run %llu)", name(state_), name(*to), static_cast<unsigned long long>(run_));
    state_ = *to;
    // Copy of state_ for checkForStall(), which reads it without the lock.
    published_.store(*to);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Capture queue

void CaptureSessionState::configure(std::vector<const GstCaptureDevice*> devices, std::optional<VideoStreamInfo> video) {
    {
        std::lock_guard lock(mutex_);
        // Plain pointers, not owned: unpluggedCamera() dereferences them, so the devices must live
        // as long as they are listed here.
        devicesInUse_ = std::move(devices);
        videoStream_ = video;
    }
    hasVideo_.store(video.has_value());
    rotationSupported_.store(video && video->rotationSupported);
}

// Clears what the previous run left and arms the wait for the first frame and sound. Call it
// before the pipeline can deliver anything for this run, and awaitStart() after it. Returns
// nothing when the state refuses a start.
std::optional<std::uint64_t> CaptureSessionState::beginStart() {
    const bool needFrame = hasVideo_.load();
    std::uint64_t run = 0;
    {
        std::lock_guard lock(mutex_);
        if (!step(SessionEvent::start)) return std::nullopt;
        run = run_;
        startError_.reset();
        gotFrame_ = false;
        if (audioTee_.load() != nullptr) expectSoundLocked();
    }
    // Armed only after gotFrame_ was cleared. The other way round, a frame could use up the flag
    // and have its gotFrame_ wiped, and awaitStart() would then wait out its whole limit.
    awaitingFrame_.store(needFrame);
    return run;
}

// The two waits follow each other, so their limits add up: 5000 ms for the picture and 3000 ms for
// the sound can block for 8000 ms. A missing picture fails the start; a microphone that stays
// silent does not, only an error reported meanwhile does.
bool CaptureSessionState::awaitStart(std::chrono::milliseconds pictureLimit, std::chrono::milliseconds soundLimit) {
    const bool needFrame = hasVideo_.load();
    bool ok = false;
    {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, pictureLimit, [&] {
            return startError_ || !needFrame || gotFrame_ || state_ != SessionState::starting;
        });
        // Checked again because the wait also ends by timeout, by an error or by close().
        ok = state_ == SessionState::starting && !startError_ && (!needFrame || gotFrame_);
        if (ok && audioTee_.load() != nullptr) {
            wake_.wait_for(lock, soundLimit, [&] { return startError_ || gotSound_; });
            ok = !startError_;
        }
        if (!ok) {
            // The caller reports the failure to the user; the reason goes to the debug log.
            g_debug("The capture session did not start: %s",
                      startError_ ? startError_->c_str() : "no frames from the camera");
            step(SessionEvent::startFailed);
        } else {
            // Running before the lock goes: a failure posted from now on reaches the observers.
            lastFrameUs_.store(g_get_monotonic_time());
            // Cleared only by a start that succeeded; after a failed one interruption() still
            // tells of the earlier run.
            interruption_.reset();
            step(SessionEvent::started);
        }
    }
    awaitingFrame_.store(false);
    return ok;
}

bool CaptureSessionState::beginStop() {
    std::lock_guard lock(mutex_);
    return step(SessionEvent::stop);
}

// Drops the owner's handler, so failures from here on no longer reach it, and wakes a start still
// waiting for its picture.
void CaptureSessionState::close() {
    std::lock_guard lock(mutex_);
    step(SessionEvent::close);
    onFailed_ = nullptr;
    wake_.notify_all();
}

ObserverToken CaptureSessionState::addObserver(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, std::move(handler));
    return token;
}

void CaptureSessionState::removeObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void CaptureSessionState::onFailure(std::function<void(std::uint64_t)> handler) {
    std::lock_guard lock(mutex_);
    onFailed_ = std::move(handler);
}

void CaptureSessionState::addOutput(OutputRef output, SessionOutputHook* hook) {
    std::lock_guard lock(mutex_);
    outputs_.emplace_back(std::move(output), hook);
}

// ---------------------------------------------------------------------------------------------
// Pipeline thread

bool CaptureSessionState::isCurrent(std::uint64_t run, SessionState state) const {
    std::lock_guard lock(mutex_);
    return run_ == run && state_ == state;
}

void CaptureSessionState::expectSound() {
    std::lock_guard lock(mutex_);
    expectSoundLocked();
}

// The caller holds mutex_. As with the frame, the result is cleared before the flag is armed.
void CaptureSessionState::expectSoundLocked() {
    gotSound_ = false;
    awaitingSound_.store(true);
}

// Needs expectSound() first, or a gotSound_ left from earlier ends the wait at once. Running out
// of time is only logged.
void CaptureSessionState::awaitSound(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, limit, [&] { return gotSound_; })) {
        g_debug("The microphone delivered no sound within %lld ms", static_cast<long long>(limit.count()));
    }
}

void CaptureSessionState::setAudioTee(GstElement* tee) { audioTee_.store(tee); }

void CaptureSessionState::restartStallClock() { lastFrameUs_.store(g_get_monotonic_time()); }

void CaptureSessionState::enteringPlay() { inPlay_.store(true); }

void CaptureSessionState::leftPlay() { inPlay_.store(false); }

// ---------------------------------------------------------------------------------------------
// GStreamer's threads and the watchdog

void CaptureSessionState::frameArrived() {
    lastFrameUs_.store(g_get_monotonic_time());
    // The plain load keeps ordinary frames cheap, and the exchange lets a single thread through
    // per arming. Setting gotFrame_ under mutex_ keeps the waiter from missing the wake-up between
    // testing its condition and falling asleep.
    if (awaitingFrame_.load() && awaitingFrame_.exchange(false)) {
        std::lock_guard lock(mutex_);
        VELVANE_DEBUG("Capture session: first picture of run %llu", static_cast<unsigned long long>(run_));
        gotFrame_ = true;
        wake_.notify_all();
    }
}

void CaptureSessionState::soundArrived() {
    if (!awaitingSound_.load() || !awaitingSound_.exchange(false)) return;
    std::lock_guard lock(mutex_);
    VELVANE_DEBUG("Capture session: the microphone's first sound");
    gotSound_ = true;
    wake_.notify_all();
}

bool CaptureSessionState::busMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            const MessageError error = errorOf(message);
            const GlibString source(gst_object_get_path_string(GST_MESSAGE_SRC(message)));
            const std::string path = source.get() ? source.get() : "?";
            // The path names the parents of the failing element too, so an error deep inside the
            // microphone's bin still counts as the microphone's. Other sources are put down to the
            // camera.
            const bool microphone = path.find(kAudioSourceName) != std::string::npos;
            const std::string reason =
                path + ": " + error.text + (error.details.empty() ? std::string() : " (" + error.details + ")");
            if (const std::optional<std::string> camera = microphone ? std::nullopt : unpluggedCamera()) {
                fail(reason, "the camera “" + *camera + "” was disconnected");
            } else {
                fail(reason, microphone ? "the microphone stopped working" : "the camera stopped working");
            }
            return true;
        }
        case GST_MESSAGE_EOS:
            fail("the camera's stream ended", "the camera stopped working");
            return true;
        default:
            return false;
    }
}

void CaptureSessionState::checkForStall(std::chrono::milliseconds limit) {
    if (published_.load() != SessionState::running || !hasVideo_.load()) return;
    const gint64 silence = g_get_monotonic_time() - lastFrameUs_.load();
    // Both sides are in microseconds: with a limit of 4000 ms, a last frame 4.5 s ago gives
    // 4500000 > 4000000 and the session fails.
    if (silence > std::chrono::microseconds(limit).count()) {
        // A camera whose node stays after its device went (PipeWire's libcamera nodes) only stalls.
        if (const std::optional<std::string> camera = unpluggedCamera(1)) {
            fail("the camera stopped delivering frames and is gone", "the camera “" + *camera + "” was disconnected");
            return;
        }
        fail("the camera stopped delivering frames", "the camera stopped delivering pictures");
    }
}

// ---------------------------------------------------------------------------------------------
// Any thread

void CaptureSessionState::fail(const std::string& reason, const std::string& forUser) {
    // What a failure does depends on the state. While starting it only leaves the reason for
    // awaitStart(), which reports it; while running it interrupts the session and tells the
    // observers; otherwise it is dropped. Several errors from one breakdown therefore interrupt a
    // run once.
    std::vector<std::function<void()>> handlers;
    std::function<void(std::uint64_t)> failed;
    std::uint64_t failedRun = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_ == SessionState::starting) {
            // The first reason is kept; later errors do not replace it.
            if (!startError_) startError_ = reason;
            wake_.notify_all();
            return;
        }
        if (state_ != SessionState::running || !step(SessionEvent::fail)) return;
        interruption_ = forUser;
        // Copied so that the handlers run without mutex_ and may call back into this object, for
        // example interruption() or removeObserver(). They run on the thread that reported the
        // failure.
        for (const auto& [token, handler] : observers_) handlers.push_back(handler);
        failed = onFailed_;
        failedRun = run_;
    }
    // The owner tells the user (interruption() has it in words for them); this is for the debug log.
    g_debug("Capture session interrupted: %s", reason.c_str());
    for (const auto& handler : handlers) handler();
    if (failed) failed(failedRun);
}

bool CaptureSessionState::uses(const GstCaptureDevice& device) const {
    std::lock_guard lock(mutex_);
    return std::find(devicesInUse_.begin(), devicesInUse_.end(), &device) != devicesInUse_.end();
}

std::optional<std::string> CaptureSessionState::unpluggedCamera(int looks) const {
    // A camera pulled out fails its stream a moment before its V4L2 node goes, and before the device
    // monitor hears of it (udev, PipeWire): give both that moment, on the failing stream's thread.
    for (int i = 0; i < looks; ++i) {
        // Sleeps before each look but the first, and without the lock: 5 looks take about 200 ms,
        // a single look does not sleep. Callers must not hold mutex_.
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(mutex_);
        for (const GstCaptureDevice* device : devicesInUse_) {
            if (device->mediaType() == MediaType::video && device->hasLeft()) return device->localizedName();
        }
    }
    return std::nullopt;
}

CaptureSessionState::Outputs CaptureSessionState::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

std::optional<VideoStreamInfo> CaptureSessionState::videoStream() const {
    std::lock_guard lock(mutex_);
    return videoStream_;
}

std::optional<std::string> CaptureSessionState::interruption() const {
    std::lock_guard lock(mutex_);
    return interruption_;
}

// Puts a shared_ptr of its own on the heap, so the state lives at least as long as the probe data.
// Each result must go to releaseProbeData() exactly once, and ofProbeData() is valid only until
// then.
gpointer CaptureSessionState::probeData(const std::shared_ptr<CaptureSessionState>& state) {
    gpointer data = new std::shared_ptr<CaptureSessionState>(state);
    handOver(data);
    return data;
}

void CaptureSessionState::releaseProbeData(gpointer data) {
    takeOver(data);
    delete static_cast<std::shared_ptr<CaptureSessionState>*>(data);
}

CaptureSessionState& CaptureSessionState::ofProbeData(gpointer data) {
    takeOver(data);
    return **static_cast<std::shared_ptr<CaptureSessionState>*>(data);
}

// The next check is queued before this one looks, because an interruption observer may end the
// session, and with it the queue, from inside the check.
void watchForStalls(ThreadSerialQueue& watchdog, std::shared_ptr<CaptureSessionState> state, std::chrono::milliseconds limit) {
    // Each check queues its successor, so a stall is noticed up to about 500 ms after the limit
    // has passed. The task keeps the state alive but holds the queue by reference, so the queue
    // must outlive its tasks.
    watchdog.asyncAfter(std::chrono::milliseconds(500), [&watchdog, state, limit] {
        watchForStalls(watchdog, state, limit);
        state->checkForStall(limit);
    });
}

}  // namespace velvane::platform::gst
