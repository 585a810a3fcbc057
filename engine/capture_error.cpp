/*
 * Turns the engine's own failures into platform error values and recognises them later by domain
 * and code, so the wording can change freely.
 */
#include "engine/capture_error.h"

namespace velvane::engine {

std::string errorDescription(CaptureError error) {
    switch (error) {
    case CaptureError::unavailable:
        return "The selected camera or recording format isn\u2019t available.";
    case CaptureError::microphone:
        return "The microphone isn\u2019t available. Turn off audio to record silently.";
    }
    // Reached only by a value outside the enumerators; it yields an empty text.
    return {};
}

platform::Error makeError(CaptureError error) {
    platform::Error value;
    value.domain = kCaptureEngineErrorDomain;
    value.code = static_cast<std::int64_t>(error);
    value.description = errorDescription(error);
    return value;
}

// The code alone is not enough: microphone is 1, a number another domain may also use.
bool isCaptureError(const platform::Error& error, CaptureError which) {
    return error.domain == kCaptureEngineErrorDomain && error.code == static_cast<std::int64_t>(which);
}

}  // namespace velvane::engine
