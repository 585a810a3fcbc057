#pragma once

// The lives of a capture session and of one recording of the movie output, each one explicit state
// and one transition function. The session and the output ask before every step: a step the
// current state does not allow is refused (and traced), never half done.

#include <optional>

namespace velvane::platform::gst {

// The capture session (one pipeline, made with the session):
//
//                 start                   first picture (and sound)
//     +-------> idle ------> starting ----------------------------> running
//     |          ^  ^          |   \  fail: noted, the start fails   |    |
//     |    stop  |  +----------+    '-----> (starting)               |    | fail: error, stall,
//     |          |   startFailed: no picture in time,                |    | camera or microphone gone
//     |          |   error, camera gone                              |    v
//     |          +------------------------ stop --------------------+   failed --(the session stops
//     +-------------------------- stop -------------------------------- |    the pipeline itself:
//                                                                       |    the camera is released)
//                                         starting <------- start ------+
//
//   close (the session is being destroyed): any state -> closed, where every step is refused.
enum class SessionState { idle, starting, running, failed, closed };
enum class SessionEvent { start, started, startFailed, fail, stop, close };

// The state after `event`, or nothing when `state` does not allow it.
[[nodiscard]] std::optional<SessionState> next(SessionState state, SessionEvent event);
[[nodiscard]] const char* name(SessionState state);
[[nodiscard]] const char* name(SessionEvent event);

// One recording of the movie output, from startRecording to its finish event:
//
//            start              first picture                stop
//     idle -------> preparing ---------------> recording ----------> finishing
//      ^              |   | stop                  |                     |
//      |              |   v        first picture  |                     |
//      |              | stopPending --------------+-------------------> finishing
//      |              |   |                       |                     |
//      +----- end ----+---+------- end -----------+-------- end --------+
//
//   end: the finish event is delivered (movie complete, failed, cut off, or never begun).
//   stop in stopPending or finishing changes nothing (allowed, so a second stop is harmless).
enum class RecordingState { idle, preparing, stopPending, recording, finishing };
enum class RecordingEvent { start, firstPicture, stop, end };

[[nodiscard]] std::optional<RecordingState> next(RecordingState state, RecordingEvent event);
[[nodiscard]] const char* name(RecordingState state);
[[nodiscard]] const char* name(RecordingEvent event);

}  // namespace velvane::platform::gst
