/*
 * Defines the logging category its header declares.
 */
#include "state/recording_log.h"

namespace velvane::state {

// QtWarningMsg turns info messages off by default too.
Q_LOGGING_CATEGORY(recordingLog, "velvane.recording", QtWarningMsg)

}  // namespace velvane::state
