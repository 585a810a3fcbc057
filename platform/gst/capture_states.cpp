/*
 * Answers which state follows from a current state and an event, once for the session and once for
 * a recording. Nothing is stored here: the state comes in as an argument, and an empty result
 * means the event is refused and the old state stands. The name functions turn the same
 * enumerators into fixed strings.
 */
#include "platform/gst/capture_states.h"

namespace velvane::platform::gst {

std::optional<SessionState> next(SessionState state, SessionEvent event) {
    using S = SessionState;
    using E = SessionEvent;
    // Tested before close, so a second close is refused too: closed leads nowhere, not even to
    // itself.
    if (state == S::closed) return std::nullopt;
    if (event == E::close) return S::closed;
    switch (state) {
        case S::idle:
            if (event == E::start) return S::starting;
            break;
        case S::starting:
            if (event == E::started) return S::running;
            if (event == E::startFailed) return S::idle;
            // The same state as a result is a grant, not a refusal. A start that fails this way
            // goes starting, starting, idle once startFailed follows, and does not pass through
            // failed.
            if (event == E::fail) return S::starting;  // the waiting start fails with it
            break;
        case S::running:
            if (event == E::fail) return S::failed;
            if (event == E::stop) return S::idle;
            break;
        case S::failed:
            if (event == E::start) return S::starting;
            if (event == E::stop) return S::idle;
            break;
        case S::closed:
            break;
    }
    return std::nullopt;
}

std::optional<RecordingState> next(RecordingState state, RecordingEvent event) {
    using S = RecordingState;
    using E = RecordingEvent;
    switch (state) {
        case S::idle:
            if (event == E::start) return S::preparing;
            return std::nullopt;
        case S::preparing:
            if (event == E::firstPicture) return S::recording;
            if (event == E::stop) return S::stopPending;
            break;
        case S::stopPending:
            // With the stop already asked for, the first picture skips recording: start, stop,
            // firstPicture gives preparing, stopPending, finishing.
            if (event == E::firstPicture) return S::finishing;
            if (event == E::stop) return S::stopPending;
            break;
        case S::recording:
        case S::finishing:
            if (event == E::stop) return S::finishing;
            break;
    }
    // Every state but idle gets here by its break, so end brings any recording under way back to
    // idle, while end in idle has already been refused above. A second start also lands here and
    // is refused.
    if (event == E::end) return S::idle;
    return std::nullopt;
}

const char* name(SessionState state) {
    switch (state) {
        case SessionState::idle: return "idle";
        case SessionState::starting: return "starting";
        case SessionState::running: return "running";
        case SessionState::failed: return "failed";
        case SessionState::closed: return "closed";
    }
    // Reached just by a value outside the enumerators. Without a default label, compilers can warn
    // when a new state has no case.
    return "?";
}

const char* name(SessionEvent event) {
    switch (event) {
        case SessionEvent::start: return "start";
        case SessionEvent::started: return "started";
        case SessionEvent::startFailed: return "startFailed";
        case SessionEvent::fail: return "fail";
        case SessionEvent::stop: return "stop";
        case SessionEvent::close: return "close";
    }
    return "?";
}

const char* name(RecordingState state) {
    switch (state) {
        case RecordingState::idle: return "idle";
        case RecordingState::preparing: return "preparing";
        case RecordingState::stopPending: return "stopPending";
        case RecordingState::recording: return "recording";
        case RecordingState::finishing: return "finishing";
    }
    return "?";
}

const char* name(RecordingEvent event) {
    switch (event) {
        case RecordingEvent::start: return "start";
        case RecordingEvent::firstPicture: return "firstPicture";
        case RecordingEvent::stop: return "stop";
        case RecordingEvent::end: return "end";
    }
    return "?";
}

}  // namespace velvane::platform::gst
