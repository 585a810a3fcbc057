#include "platform/qt/portal_inhibitor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace velvane::platform::qt {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
constexpr int kCallTimeoutMs = 5000;

}  // namespace

PortalInhibitor::PortalInhibitor(QDBusConnection sessionBus, std::uint32_t flags, QString reason)
    : bus_(std::move(sessionBus)), flags_(flags), reason_(std::move(reason)) {}

PortalInhibitor::~PortalInhibitor() {
    // The portal also lets go when our connection closes; say so explicitly anyway.
    if (!handle_.isEmpty()) close(handle_);
}

void PortalInhibitor::close(const QString& handle) {
    if (!bus_.isConnected()) return;
    bus_.send(QDBusMessage::createMethodCall(kService, handle, QStringLiteral("org.freedesktop.portal.Request"),
                                             QStringLiteral("Close")));
}

void PortalInhibitor::setHeld(bool held) {
    if (held == wanted_) return;
    wanted_ = held;
    const std::uint64_t request = ++request_;
    if (!held) {
        if (!handle_.isEmpty()) close(handle_);
        handle_.clear();
        return;
    }
    if (!bus_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                       QStringLiteral("Inhibit"));
    // No window handle: the inhibition is the application's, whichever window is shown.
    call << QString() << static_cast<uint>(flags_)
         // The token names the request object: unique among this process's inhibitors.
         << QVariantMap{{QStringLiteral("handle_token"), QStringLiteral("velvane_inhibit_%1_%2").arg(flags_).arg(request)},
                        {QStringLiteral("reason"), reason_}};
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_, [this, request](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError() || reply.value().path().isEmpty()) return;  // no portal: nothing held
        const QString handle = reply.value().path();
        // Released or asked again meanwhile: this answer's inhibition goes at once.
        if (request != request_ || !wanted_) return close(handle);
        handle_ = handle;
    });
}

PortalIdleTimer::PortalIdleTimer(QDBusConnection sessionBus)
    : lock_(std::move(sessionBus), kInhibitIdle, QStringLiteral("Recording video")) {}

PortalSleepInhibitor::PortalSleepInhibitor(QDBusConnection sessionBus)
    : lock_(std::move(sessionBus), kInhibitSuspend, QStringLiteral("Recording video")) {}

}  // namespace velvane::platform::qt
