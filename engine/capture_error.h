#pragma once

#include <string>

#include "platform/error.h"

namespace velvane::engine {

// The engine's own failures. Platform errors are passed on unchanged.
enum class CaptureError { unavailable, microphone };

inline constexpr const char* kCaptureEngineErrorDomain = "velvane.engine.CaptureError";

// The fixed user-facing text of a case.
[[nodiscard]] std::string errorDescription(CaptureError error);

// The case as an error value (domain kCaptureEngineErrorDomain, code = the case's position).
[[nodiscard]] platform::Error makeError(CaptureError error);

// True when the error value is that case of CaptureError.
[[nodiscard]] bool isCaptureError(const platform::Error& error, CaptureError which);

}  // namespace velvane::engine
