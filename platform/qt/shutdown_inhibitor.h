#pragma once

// A logind "delay" inhibitor for shutdown and sleep, held while a recording runs: the system then
// waits (up to its InhibitDelayMaxSec, five seconds by default) before it goes down or to sleep, and
// announces that with PrepareForShutdown / PrepareForSleep, which reach onPrepare. The recording is
// stopped and finished meanwhile, and the lock released. Without logind (or without the right to
// inhibit) nothing is held and nothing is announced. Main thread.

#include <QDBusConnection>
#include <QObject>
#include <functional>

#include "platform/qt/logind_inhibitor.h"

namespace velvane::platform::qt {

class ShutdownInhibitor : public QObject {
    Q_OBJECT

public:
    explicit ShutdownInhibitor(QDBusConnection systemBus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~ShutdownInhibitor() override;

    // Takes the lock (asynchronously) or releases it at once. Idempotent.
    void setHeld(bool held) { lock_.setHeld(held); }
    [[nodiscard]] bool wanted() const { return lock_.wanted(); }
    // The lock has been granted and is held now.
    [[nodiscard]] bool holds() const { return lock_.holds(); }

    // The system is about to shut down or go to sleep.
    std::function<void()> onPrepare;

private slots:
    void prepareFor(bool starting);

private:
    LogindInhibitor lock_;
};

}  // namespace velvane::platform::qt
