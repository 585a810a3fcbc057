/*
 * Decides microphone access from what the session offers at the moment of asking: a sign of a
 * sound server is enough, and only without one are the ALSA nodes tried. Nothing is cached, so
 * each call sees the current state.
 */
#include "platform/qt/microphone_permission.h"

#include <cstdlib>
#include <system_error>

#include "platform/qt/device_access.h"

namespace velvane::platform::qt {

bool LinuxMicrophonePermission::soundServerPresent() const {
    if (options_.honourPulseServerVariable) {
        const char* server = std::getenv("PULSE_SERVER");
        // An empty variable counts as unset, here and for XDG_RUNTIME_DIR below.
        if (server != nullptr && *server != '\0') return true;
    }
    std::filesystem::path runtime;
    if (options_.runtimeDirectory) {
        runtime = *options_.runtimeDirectory;
    } else if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir != '\0') {
        runtime = dir;
    } else {
        return false;
    }
    std::error_code error;
    // With the error argument, a path that cannot be examined counts as absent instead of
    // throwing.
    return std::filesystem::exists(runtime / "pipewire-0", error) ||
           std::filesystem::exists(runtime / "pulse" / "native", error);
}

RecordPermission LinuxMicrophonePermission::recordPermission() {
    if (soundServerPresent()) return RecordPermission::granted;
    const DeviceAccess access = probeDevices(options_.soundDirectory, isAlsaCaptureNode, options_.openNode);
    return access == DeviceAccess::refused ? RecordPermission::denied : RecordPermission::granted;
}

void LinuxMicrophonePermission::requestRecordPermission(std::function<void(bool granted)> handler) {
    handler(recordPermission() == RecordPermission::granted);
}

}  // namespace velvane::platform::qt
