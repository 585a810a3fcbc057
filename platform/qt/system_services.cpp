/*
 * Builds the concrete services together, in member order, and lends them out as a struct of
 * interface references; services() creates nothing, so repeated calls refer to the same objects.
 */
#include "platform/qt/system_services.h"

namespace velvane::platform::qt {

SystemServices::SystemServices()
    : camera_(std::make_unique<LinuxCameraPermission>()),
      microphone_(std::make_unique<LinuxMicrophonePermission>()),
      application_(std::make_unique<QtApplicationState>()),
      idleTimer_(std::make_unique<ScreenSaverIdleTimer>()),
      backgroundTasks_(std::make_unique<LogindBackgroundTasks>()),
      backlight_(std::make_unique<LogindBacklight>()),
      sleepInhibitor_(std::make_unique<LogindSleepInhibitor>()) {}

SystemServices::~SystemServices() = default;

Services SystemServices::services() {
    // Aggregate initialisation is positional, so this order must follow the fields of Services.
    return Services{*camera_, *microphone_, *application_, *idleTimer_, *backgroundTasks_, *backlight_, *sleepInhibitor_};
}

}  // namespace velvane::platform::qt
