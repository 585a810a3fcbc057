/*
 * Creates one object per service at construction and lends them all out through plain references.
 * The sandbox flag is used just then, to pick the idle timer and the sleep inhibitor; the other
 * five are the same either way.
 */
#include "platform/qt/system_services.h"

namespace velvane::platform::qt {

namespace {

std::unique_ptr<IdleTimer> makeIdleTimer(bool sandboxed) {
    if (sandboxed) return std::make_unique<PortalIdleTimer>();
    return std::make_unique<ScreenSaverIdleTimer>();
}

std::unique_ptr<SleepInhibitor> makeSleepInhibitor(bool sandboxed) {
    if (sandboxed) return std::make_unique<PortalSleepInhibitor>();
    return std::make_unique<LogindSleepInhibitor>();
}

}  // namespace

SystemServices::SystemServices(bool sandboxed)
    : camera_(std::make_unique<LinuxCameraPermission>()),
      microphone_(std::make_unique<LinuxMicrophonePermission>()),
      application_(std::make_unique<QtApplicationState>()),
      idleTimer_(makeIdleTimer(sandboxed)),
      backgroundTasks_(std::make_unique<LogindBackgroundTasks>()),
      backlight_(std::make_unique<LogindBacklight>()),
      sleepInhibitor_(makeSleepInhibitor(sandboxed)) {}

// Members go in reverse order of declaration: the sleep inhibitor first, the camera permission
// last.
SystemServices::~SystemServices() = default;

Services SystemServices::services() {
    return Services{*camera_, *microphone_, *application_, *idleTimer_, *backgroundTasks_, *backlight_, *sleepInhibitor_};
}

}  // namespace velvane::platform::qt
