#pragma once

#include <QDBusConnection>
#include <QObject>
#include <optional>

#include "platform/services.h"

namespace velvane::platform::qt {

// The idle timer as screen-saver inhibition: while disabled, an org.freedesktop.ScreenSaver
// inhibition is held (Inhibit returns a cookie, UnInhibit with it releases). Without a session bus,
// or when no screen saver answers, it only remembers the value. Main thread only.
class ScreenSaverIdleTimer final : public IdleTimer {
public:
    explicit ScreenSaverIdleTimer(QDBusConnection sessionBus = QDBusConnection::sessionBus());
    ~ScreenSaverIdleTimer() override;
    ScreenSaverIdleTimer(const ScreenSaverIdleTimer&) = delete;
    ScreenSaverIdleTimer& operator=(const ScreenSaverIdleTimer&) = delete;

    [[nodiscard]] bool isIdleTimerDisabled() override { return disabled_; }
    // Returns at once; the inhibition is taken or released asynchronously.
    void setIdleTimerDisabled(bool disabled) override;

    // The cookie of the inhibition held now, if any.
    [[nodiscard]] std::optional<uint> inhibitionCookie() const { return cookie_; }

private:
    // Brings the inhibition in line with `disabled_`.
    void synchronise();

    QDBusConnection bus_;
    QObject context_;  // owns the pending-call watchers; they die with this object
    bool disabled_ = false;
    bool inhibiting_ = false;  // an Inhibit call is on its way
    std::optional<uint> cookie_;
};

}  // namespace velvane::platform::qt
