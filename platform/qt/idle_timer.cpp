#include "platform/qt/idle_timer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velvane::platform::qt {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

QDBusMessage unInhibit(uint cookie) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    return call;
}

}  // namespace

ScreenSaverIdleTimer::ScreenSaverIdleTimer(QDBusConnection sessionBus) : bus_(std::move(sessionBus)) {}

ScreenSaverIdleTimer::~ScreenSaverIdleTimer() {
    // The screen saver also drops an inhibition when our connection closes; say so explicitly anyway.
    if (cookie_ && bus_.isConnected()) bus_.send(unInhibit(*cookie_));
}

void ScreenSaverIdleTimer::setIdleTimerDisabled(bool disabled) {
    disabled_ = disabled;
    synchronise();
}

void ScreenSaverIdleTimer::synchronise() {
    if (!bus_.isConnected()) return;
    if (!disabled_ && cookie_) {
        bus_.send(unInhibit(*cookie_));
        cookie_.reset();
        return;
    }
    if (disabled_ && !cookie_ && !inhibiting_) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
        call << QStringLiteral("Velvane") << QStringLiteral("Recording video");
        inhibiting_ = true;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), &context_);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            inhibiting_ = false;
            const QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) return;  // no screen saver: the value is only remembered
            cookie_ = reply.value();
            // The timer may have been enabled again while the call was on its way.
            synchronise();
        });
    }
}

}  // namespace velvane::platform::qt
