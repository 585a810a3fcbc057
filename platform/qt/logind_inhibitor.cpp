/*
 * Holds a logind lock for as long as it keeps the descriptor from the Inhibit reply. setHeld
 * numbers each change of wish, and the reply handler stores the descriptor only if its number is
 * still the latest, so a slow answer cannot bring back a lock that was released meanwhile.
 */
#include "platform/qt/logind_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velvane::platform::qt {

LogindInhibitor::LogindInhibitor(QDBusConnection systemBus, QString what, QString why, QString mode)
    : bus_(std::move(systemBus)), what_(std::move(what)), why_(std::move(why)), mode_(std::move(mode)) {}

LogindInhibitor::~LogindInhibitor() = default;

void LogindInhibitor::setHeld(bool held) {
    if (held == wanted_) return;
    wanted_ = held;
    // Releases count too: after hold (1), release (2) and hold (3), the answer to 1 is dropped
    // although the lock is wanted again.
    const std::uint64_t request = ++request_;
    if (!held) {
        // Assigning an empty descriptor closes the one held.
        lock_ = QDBusUnixFileDescriptor();
        return;
    }
    // The lock arrives as a descriptor, so a bus that cannot pass one has nothing to give.
    if (!bus_.isConnected() || !(bus_.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << what_ << QStringLiteral("Velvane") << why_ << mode_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_, [this, request](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        // Released or asked again meanwhile: this answer's lock closes with it.
        if (reply.isError() || request != request_ || !wanted_) return;
        lock_ = reply.value();
    });
}

LogindSleepInhibitor::LogindSleepInhibitor(QDBusConnection systemBus)
    : lock_(std::move(systemBus), QStringLiteral("sleep"), QStringLiteral("Recording video"), QStringLiteral("block")) {}

}  // namespace velvane::platform::qt
