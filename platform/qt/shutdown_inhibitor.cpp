#include "platform/qt/shutdown_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velvane::platform::qt {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
}  // namespace

ShutdownInhibitor::ShutdownInhibitor(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)) {
    if (!bus_.isConnected()) return;
    bus_.connect(kService, kPath, kManager, QStringLiteral("PrepareForShutdown"), this, SLOT(prepareFor(bool)));
    bus_.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this, SLOT(prepareFor(bool)));
}

ShutdownInhibitor::~ShutdownInhibitor() = default;  // the lock closes with its descriptor

void ShutdownInhibitor::setHeld(bool held) {
    if (held == wanted_) return;
    wanted_ = held;
    const std::uint64_t request = ++request_;
    if (!held) {
        lock_ = QDBusUnixFileDescriptor();
        return;
    }
    if (!bus_.isConnected() || !(bus_.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown:sleep") << QStringLiteral("Velvane")
         << QStringLiteral("Finishing the recording") << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        // Released or asked again meanwhile: this answer's lock closes with it.
        if (reply.isError() || request != request_ || !wanted_) return;
        lock_ = reply.value();
    });
}

void ShutdownInhibitor::prepareFor(bool starting) {
    if (starting && onPrepare) onPrepare();
}

}  // namespace velvane::platform::qt
