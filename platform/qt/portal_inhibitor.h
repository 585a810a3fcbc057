#pragma once

// Inhibitions through the desktop portal (org.freedesktop.portal.Inhibit), for a sandboxed
// application, which reaches neither the screen saver nor logind. Inhibit answers with a request
// handle; the inhibition lasts until that request is closed (or our bus connection goes). Without a
// portal nothing is held. Main thread only.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>

#include "platform/services.h"

namespace velvane::platform::qt {

// The portal's flags: what is kept from happening.
enum PortalInhibitFlag : std::uint32_t {
    kInhibitLogout = 1,
    kInhibitUserSwitch = 2,
    kInhibitSuspend = 4,
    kInhibitIdle = 8,
};

class PortalInhibitor {
public:
    PortalInhibitor(QDBusConnection sessionBus, std::uint32_t flags, QString reason);
    ~PortalInhibitor();  // releases what is held
    PortalInhibitor(const PortalInhibitor&) = delete;
    PortalInhibitor& operator=(const PortalInhibitor&) = delete;

    // Asks for the inhibition (asynchronously) or releases it. Idempotent.
    void setHeld(bool held);
    [[nodiscard]] bool wanted() const { return wanted_; }
    // The portal has granted the inhibition and it is held now.
    [[nodiscard]] bool holds() const { return !handle_.isEmpty(); }

private:
    void close(const QString& handle);

    QDBusConnection bus_;
    const std::uint32_t flags_;
    const QString reason_;
    QObject context_;  // owns the pending-call watchers; they die with this object
    bool wanted_ = false;
    std::uint64_t request_ = 0;  // the latest request; older answers are closed at once
    QString handle_;              // the request object that holds the inhibition
};

// The idle timer of a sandboxed application: while disabled, the portal's idle inhibition.
class PortalIdleTimer final : public IdleTimer {
public:
    explicit PortalIdleTimer(QDBusConnection sessionBus = QDBusConnection::sessionBus());

    [[nodiscard]] bool isIdleTimerDisabled() override { return lock_.wanted(); }
    void setIdleTimerDisabled(bool disabled) override { lock_.setHeld(disabled); }
    [[nodiscard]] bool holds() const { return lock_.holds(); }

private:
    PortalInhibitor lock_;
};

// The system stays awake while a recording is pending: the portal's suspend inhibition.
class PortalSleepInhibitor final : public SleepInhibitor {
public:
    explicit PortalSleepInhibitor(QDBusConnection sessionBus = QDBusConnection::sessionBus());

    void setSleepInhibited(bool inhibited) override { lock_.setHeld(inhibited); }
    [[nodiscard]] bool holds() const { return lock_.holds(); }

private:
    PortalInhibitor lock_;
};

}  // namespace velvane::platform::qt
