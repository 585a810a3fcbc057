#pragma once

#include <memory>

#include "platform/qt/application_state.h"
#include "platform/qt/background_tasks.h"
#include "platform/qt/camera_permission.h"
#include "platform/qt/idle_timer.h"
#include "platform/qt/logind_backlight.h"
#include "platform/qt/logind_inhibitor.h"
#include "platform/qt/microphone_permission.h"
#include "platform/qt/portal_inhibitor.h"
#include "platform/services.h"

namespace velvane::platform::qt {

// The real services of a Linux session, owned together: camera and microphone permission, the
// application state, the idle timer (screen-saver inhibition), background tasks and the sleep
// inhibitor (logind inhibitors) and the backlight (logind). In a sandbox the idle timer and the
// sleep inhibitor are the desktop portal's inhibitions instead, and the camera comes through the
// portal (see LinuxCameraPermission). Create after the Qt application object, on the main thread;
// keep it alive for as long as anything holds the Services it gives.
class SystemServices {
public:
    explicit SystemServices(bool sandboxed = runsSandboxed());
    ~SystemServices();
    SystemServices(const SystemServices&) = delete;
    SystemServices& operator=(const SystemServices&) = delete;

    [[nodiscard]] Services services();

    [[nodiscard]] LinuxCameraPermission& camera() { return *camera_; }
    [[nodiscard]] LinuxMicrophonePermission& microphone() { return *microphone_; }
    // Has the change signal the screens follow; watch() the main window once it is shown.
    [[nodiscard]] QtApplicationState& applicationState() { return *application_; }
    [[nodiscard]] IdleTimer& idleTimer() { return *idleTimer_; }
    [[nodiscard]] LogindBackgroundTasks& backgroundTasks() { return *backgroundTasks_; }
    [[nodiscard]] LogindBacklight& backlight() { return *backlight_; }
    [[nodiscard]] SleepInhibitor& sleepInhibitor() { return *sleepInhibitor_; }

private:
    std::unique_ptr<LinuxCameraPermission> camera_;
    std::unique_ptr<LinuxMicrophonePermission> microphone_;
    std::unique_ptr<QtApplicationState> application_;
    std::unique_ptr<IdleTimer> idleTimer_;
    std::unique_ptr<LogindBackgroundTasks> backgroundTasks_;
    std::unique_ptr<LogindBacklight> backlight_;
    std::unique_ptr<SleepInhibitor> sleepInhibitor_;
};

}  // namespace velvane::platform::qt
