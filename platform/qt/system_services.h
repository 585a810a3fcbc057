#pragma once

#include <memory>

#include "platform/qt/application_state.h"
#include "platform/qt/background_tasks.h"
#include "platform/qt/camera_permission.h"
#include "platform/qt/idle_timer.h"
#include "platform/qt/logind_backlight.h"
#include "platform/qt/logind_inhibitor.h"
#include "platform/qt/microphone_permission.h"
#include "platform/services.h"

namespace velvane::platform::qt {

// The real services of a Linux session, owned together: camera and microphone permission, the
// application state, the idle timer (screen-saver inhibition), background tasks and the sleep
// inhibitor (logind inhibitors) and the backlight (logind). Create after the Qt application object, on the main thread; keep it alive for as
// long as anything holds the Services it gives.
class SystemServices {
public:
    SystemServices();
    ~SystemServices();
    SystemServices(const SystemServices&) = delete;
    SystemServices& operator=(const SystemServices&) = delete;

    [[nodiscard]] Services services();

    [[nodiscard]] LinuxCameraPermission& camera() { return *camera_; }
    [[nodiscard]] LinuxMicrophonePermission& microphone() { return *microphone_; }
    // Has the change signal the screens follow; watch() the main window once it is shown.
    [[nodiscard]] QtApplicationState& applicationState() { return *application_; }
    [[nodiscard]] ScreenSaverIdleTimer& idleTimer() { return *idleTimer_; }
    [[nodiscard]] LogindBackgroundTasks& backgroundTasks() { return *backgroundTasks_; }
    [[nodiscard]] LogindBacklight& backlight() { return *backlight_; }
    [[nodiscard]] LogindSleepInhibitor& sleepInhibitor() { return *sleepInhibitor_; }

private:
    std::unique_ptr<LinuxCameraPermission> camera_;
    std::unique_ptr<LinuxMicrophonePermission> microphone_;
    std::unique_ptr<QtApplicationState> application_;
    std::unique_ptr<ScreenSaverIdleTimer> idleTimer_;
    std::unique_ptr<LogindBackgroundTasks> backgroundTasks_;
    std::unique_ptr<LogindBacklight> backlight_;
    std::unique_ptr<LogindSleepInhibitor> sleepInhibitor_;
};

}  // namespace velvane::platform::qt
