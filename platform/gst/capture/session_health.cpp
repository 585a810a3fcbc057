/*
 * Keeps a capture session's state under one mutex and gathers failures from the bus and the stall
 * check in one place, fail(). During a start, fail() stores the error and wakes the waiting
 * threads; in a running session it changes the state and calls the handlers after unlocking. Pad
 * probes report through atomics and take the lock only for a delivery someone awaits.
 */
#include "platform/gst/capture/session_health.h"

#include <algorithm>

#include "platform/gst/bus_observer.h"
#include "platform/gst/capture/gst_device.h"
#include "platform/gst/gst_ref.h"
#include "platform/handover.h"

namespace velvane::platform::gst {

bool SessionHealth::step(SessionEvent event) {
    const std::optional<SessionState> to = next(state, event);
    if (!to) {
        g_debug("Capture session: %s refused while %s", name(event), name(state));
        return false;
    }
    // Only entering starting opens a new run; later steps keep its number, so a delayed task can
    // tell its own run from a newer one.
    if (*to == SessionState::starting && state != SessionState::starting) ++run;
    state = *to;
    published.store(*to);
    return true;
}

void SessionHealth::fail(const std::string& reason, const std::string& forUser) {
    std::vector<std::function<void()>> handlers;
    std::function<void(std::uint64_t)> failed;
    std::uint64_t failedRun = 0;
    {
        std::lock_guard lock(mutex);
        if (state == SessionState::starting) {
            // The first reason is kept; later errors in the same start do not replace it.
            if (!startError) startError = reason;
            wake.notify_all();
            return;
        }
        // The step leaves running, so a stall reported after a bus error stops here and observers
        // are not called twice.
        if (state != SessionState::running || !step(SessionEvent::fail)) return;
        interruption = forUser;
        // Copied so they run without the mutex, which is not recursive: a handler that calls
        // uses() or outputs() would otherwise deadlock.
        for (const auto& [token, handler] : observers) handlers.push_back(handler);
        failed = onFailed;
        failedRun = run;
    }
    g_warning("Capture session interrupted: %s", reason.c_str());
    for (const auto& handler : handlers) handler();
    if (failed) failed(failedRun);
}

void SessionHealth::frameArrived() {
    lastFrameUs.store(g_get_monotonic_time());
    // The plain load keeps the usual frame cheap; the exchange lets a single caller through to the
    // lock.
    if (awaitingFrame.load() && awaitingFrame.exchange(false)) {
        std::lock_guard lock(mutex);
        gotFrame = true;
        wake.notify_all();
    }
}

void SessionHealth::soundArrived() {
    if (!awaitingSound.load() || !awaitingSound.exchange(false)) return;
    std::lock_guard lock(mutex);
    gotSound = true;
    wake.notify_all();
}

void SessionHealth::expectSound() {
    // The caller's lock makes a buffer arriving after the store wait, so this reset cannot
    // overwrite its gotSound.
    gotSound = false;
    awaitingSound.store(true);
}

void SessionHealth::awaitSound(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    // Frames and start errors use the same condition variable, so the predicate sorts out their
    // wakes. A timeout only warns.
    if (!wake.wait_for(lock, limit, [&] { return gotSound; })) {
        g_warning("The microphone delivered no sound within %lld ms", static_cast<long long>(limit.count()));
    }
}

bool SessionHealth::uses(const GstCaptureDevice& device) {
    std::lock_guard lock(mutex);
    return std::find(devicesInUse.begin(), devicesInUse.end(), &device) != devicesInUse.end();
}

std::vector<std::pair<OutputRef, SessionOutputHook*>> SessionHealth::outputs() {
    std::lock_guard lock(mutex);
    return hooks;
}

bool SessionHealth::busMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            const MessageError error = errorOf(message);
            const GlibString source(gst_object_get_path_string(GST_MESSAGE_SRC(message)));
            const std::string path = source.get() ? source.get() : "?";
            // The path names each parent, as in
            // "/GstPipeline:velvane-capture/GstBin:velvane-audio-source/...", so an error from any
            // element inside that bin counts as the microphone's.
            const bool microphone = path.find(kAudioSourceName) != std::string::npos;
            fail(path + ": " + error.text + (error.details.empty() ? std::string() : " (" + error.details + ")"),
                 microphone ? "the microphone stopped working" : "the camera stopped working");
            return true;
        }
        case GST_MESSAGE_EOS:
            fail("the camera's stream ended", "the camera stopped working");
            return true;
        default:
            return false;
    }
}

gpointer healthData(const std::shared_ptr<SessionHealth>& health) {
    // Each call allocates one shared_ptr, which keeps the health alive until releaseHealth deletes
    // it.
    gpointer data = new std::shared_ptr<SessionHealth>(health);
    handOver(data);
    return data;
}

void releaseHealth(gpointer data) {
    takeOver(data);
    delete static_cast<std::shared_ptr<SessionHealth>*>(data);
}

SessionHealth& healthOf(gpointer data) {
    takeOver(data);
    return **static_cast<std::shared_ptr<SessionHealth>*>(data);
}

// The next check is queued before this one looks, because an interruption observer may end the
// session, and with it the queue, from inside the check.
void watchForStalls(ThreadSerialQueue& watchdog, std::shared_ptr<SessionHealth> health, std::chrono::milliseconds limit) {
    // The queue is captured by reference and must outlive its pending checks.
    watchdog.asyncAfter(std::chrono::milliseconds(500), [&watchdog, health, limit] {
        watchForStalls(watchdog, health, limit);
        if (health->published.load() == SessionState::running && health->hasVideo.load()) {
            const gint64 silence = g_get_monotonic_time() - health->lastFrameUs.load();
            // With a limit of 3000 ms this compares against 3,000,000 µs; checks run about every
            // 500 ms, so the failure comes roughly 3 to 3.5 s after the last frame.
            if (silence > std::chrono::microseconds(limit).count()) {
                health->fail("the camera stopped delivering frames", "the camera stopped delivering pictures");
            }
        }
    });
}

}  // namespace velvane::platform::gst
