#pragma once

#include <QLoggingCategory>

namespace velvane::state {

// "velvane.recording": how a recording comes about, for a person chasing a tap that did nothing:
// the recorder state's transitions, which guard refused an operation, every call into the capture
// engine and what the engine did with it, and (from the screens) the Record button's presses and
// the scene phase. Its debug messages are off unless switched on, e.g. with
// QT_LOGGING_RULES="velvane.recording.debug=true".
Q_DECLARE_LOGGING_CATEGORY(recordingLog)

}  // namespace velvane::state
