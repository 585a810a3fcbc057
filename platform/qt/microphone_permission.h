#pragma once

#include <filesystem>
#include <optional>

#include "platform/qt/device_access.h"
#include "platform/services.h"

namespace velvane::platform::qt {

// Where to look for a sound server and the ALSA nodes, and how a node is tried (tests replace these).
struct MicrophonePermissionOptions {
    // Absent: taken from $XDG_RUNTIME_DIR when asked.
    std::optional<std::filesystem::path> runtimeDirectory;
    std::filesystem::path soundDirectory = "/dev/snd";
    bool honourPulseServerVariable = true;
    NodeOpener openNode = qt::openNode;
};

// Microphone access on Linux: granted unless the platform refuses the device. Desktop Linux has no
// per-application microphone prompt, so the answer is never "undetermined":
//   - with a sound server in the session (PipeWire or PulseAudio socket in $XDG_RUNTIME_DIR, or
//     $PULSE_SERVER set) the server gives every client of the session its microphones: granted;
//   - without one, the ALSA capture nodes decide: denied when every capture node refuses with
//     EACCES or EPERM, granted otherwise (no node at all means no microphone, which the engine
//     reports as "The microphone isn’t available. …").
class LinuxMicrophonePermission final : public MicrophonePermission {
public:
    explicit LinuxMicrophonePermission(MicrophonePermissionOptions options = {}) : options_(std::move(options)) {}

    [[nodiscard]] RecordPermission recordPermission() override;
    // Answers at once, on the caller's thread, with the current permission.
    void requestRecordPermission(std::function<void(bool granted)> handler) override;

private:
    [[nodiscard]] bool soundServerPresent() const;

    MicrophonePermissionOptions options_;
};

}  // namespace velvane::platform::qt
