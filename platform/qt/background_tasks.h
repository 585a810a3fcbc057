#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "platform/services.h"

class QTimer;

namespace velvane::platform::qt {

// Extra running time after leaving the foreground, as a logind inhibitor.
//
// Each task takes a "sleep:idle" inhibitor in "block" mode from org.freedesktop.login1 (who
// "Velvane", why the task's name, e.g. "Finish video"): while it is held the system neither
// suspends nor counts as idle, so a movie being finished is not cut off by the phone going to sleep.
// The lock is the file descriptor logind returns; it is held until the task ends. Without a system
// bus or logind the task is still tracked and expires, just without the lock.
//
// The time is bounded: after `expiry` (30 s unless told otherwise) the lock is released and the
// expiration handler is called, once, on the main thread. The task then stays known until
// endBackgroundTask. Ending a task releases its lock and stops its timer; its handler is never
// called afterwards. Identifiers are never reused. Main thread only.
class LogindBackgroundTasks final : public BackgroundTasks {
public:
    static constexpr std::chrono::milliseconds kDefaultExpiry{30'000};

    explicit LogindBackgroundTasks(QDBusConnection systemBus = QDBusConnection::systemBus(),
                                   std::chrono::milliseconds expiry = kDefaultExpiry);
    ~LogindBackgroundTasks() override;
    LogindBackgroundTasks(const LogindBackgroundTasks&) = delete;
    LogindBackgroundTasks& operator=(const LogindBackgroundTasks&) = delete;

    BackgroundTaskIdentifier beginBackgroundTask(const std::string& name,
                                                 std::function<void()> expirationHandler) override;
    void endBackgroundTask(BackgroundTaskIdentifier identifier) override;

    // Tasks begun and not yet ended.
    [[nodiscard]] std::size_t openTaskCount() const { return tasks_.size(); }
    // Whether the task holds its logind lock now.
    [[nodiscard]] bool holdsInhibitor(BackgroundTaskIdentifier identifier) const;

private:
    struct Task {
        std::function<void()> expirationHandler;
        std::unique_ptr<QTimer> timer;
        QDBusUnixFileDescriptor lock;
        bool expired = false;
    };

    void takeInhibitor(BackgroundTaskIdentifier identifier, const std::string& name);
    void expire(BackgroundTaskIdentifier identifier);

    QDBusConnection bus_;
    std::chrono::milliseconds expiry_;
    QObject context_;  // owns the pending-call watchers
    std::map<BackgroundTaskIdentifier, Task> tasks_;
    BackgroundTaskIdentifier next_ = kInvalidBackgroundTask + 1;
};

}  // namespace velvane::platform::qt
