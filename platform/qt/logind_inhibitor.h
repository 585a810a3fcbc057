#pragma once

// One logind inhibitor lock (org.freedesktop.login1.Manager.Inhibit), taken and released on
// request. The lock is the file descriptor logind hands back; closing it releases the lock. Without
// a system bus, without logind or without the right to inhibit, nothing is held. Main thread.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <cstdint>

#include "platform/services.h"

namespace velvane::platform::qt {

class LogindInhibitor {
public:
    // `what` as logind takes it ("sleep", "shutdown:sleep", …), `mode` "block" or "delay".
    LogindInhibitor(QDBusConnection systemBus, QString what, QString why, QString mode);
    ~LogindInhibitor();  // the lock closes with its descriptor
    LogindInhibitor(const LogindInhibitor&) = delete;
    LogindInhibitor& operator=(const LogindInhibitor&) = delete;

    // Takes the lock (asynchronously) or releases it at once. Idempotent.
    void setHeld(bool held);
    [[nodiscard]] bool wanted() const { return wanted_; }
    // The lock has been granted and is held now.
    [[nodiscard]] bool holds() const { return lock_.isValid(); }

private:
    QDBusConnection bus_;
    const QString what_, why_, mode_;
    QObject context_;  // owns the pending-call watchers
    bool wanted_ = false;
    std::uint64_t request_ = 0;  // the latest request; older answers are dropped
    QDBusUnixFileDescriptor lock_;
};

// The system stays awake while a recording is pending: a "sleep" lock in "block" mode, so that the
// power key or an idle policy turns the screen off without suspending.
class LogindSleepInhibitor final : public SleepInhibitor {
public:
    explicit LogindSleepInhibitor(QDBusConnection systemBus = QDBusConnection::systemBus());

    void setSleepInhibited(bool inhibited) override { lock_.setHeld(inhibited); }
    [[nodiscard]] bool holds() const { return lock_.holds(); }

private:
    LogindInhibitor lock_;
};

}  // namespace velvane::platform::qt
