#pragma once

// System services the recorder state relies on. Each has a real implementation in platform/qt and
// a fake for tests. All are called on the main thread; request handlers may be called on any thread.

#include <cstdint>
#include <functional>
#include <string>

namespace velvane::platform {

enum class AuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

class CameraPermission {
public:
    virtual ~CameraPermission() = default;
    [[nodiscard]] virtual AuthorizationStatus authorizationStatus() = 0;
    // Asks the user; the handler is called once, on any thread, with true when access was granted.
    virtual void requestAccess(std::function<void(bool granted)> handler) = 0;
};

enum class RecordPermission { undetermined, granted, denied };

class MicrophonePermission {
public:
    virtual ~MicrophonePermission() = default;
    [[nodiscard]] virtual RecordPermission recordPermission() = 0;
    virtual void requestRecordPermission(std::function<void(bool granted)> handler) = 0;
};

enum class ApplicationState { active = 0, inactive = 1, background = 2 };

class ApplicationStateSource {
public:
    virtual ~ApplicationStateSource() = default;
    [[nodiscard]] virtual ApplicationState applicationState() = 0;
};

// While disabled, the screen neither dims nor locks.
class IdleTimer {
public:
    virtual ~IdleTimer() = default;
    [[nodiscard]] virtual bool isIdleTimerDisabled() = 0;
    virtual void setIdleTimerDisabled(bool disabled) = 0;
};

using BackgroundTaskIdentifier = std::int64_t;
inline constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;

// Extra running time to finish work after the application has left the foreground.
class BackgroundTasks {
public:
    virtual ~BackgroundTasks() = default;
    // The expiration handler is called (on any thread) when the time runs out before the task ends.
    virtual BackgroundTaskIdentifier beginBackgroundTask(const std::string& name,
                                                         std::function<void()> expirationHandler) = 0;
    virtual void endBackgroundTask(BackgroundTaskIdentifier identifier) = 0;
};

// The display's backlight behind the black recording screen. Dimmed, it is at its lowest level
// above zero; undimmed, it is back at the level found when it was dimmed, unless someone else has
// changed it meanwhile. Where there is no backlight or no right to change it, nothing happens.
class Backlight {
public:
    virtual ~Backlight() = default;
    // Returns at once; idempotent.
    virtual void setDimmed(bool dimmed) = 0;
};

// While inhibited, the system does not suspend (the screen may still go off or lock).
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // Returns at once; idempotent.
    virtual void setSleepInhibited(bool inhibited) = 0;
};

// The services one recorder state uses, borrowed: they outlive it.
struct Services {
    CameraPermission& camera;
    MicrophonePermission& microphone;
    ApplicationStateSource& application;
    IdleTimer& idleTimer;
    BackgroundTasks& backgroundTasks;
    Backlight& backlight;
    SleepInhibitor& sleepInhibitor;
};

}  // namespace velvane::platform
