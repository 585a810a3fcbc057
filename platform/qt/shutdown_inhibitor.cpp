/*
 * Passes logind's announcements of a coming shutdown or sleep on to onPrepare. The "delay" lock
 * makes logind wait, up to its own time limit, until the lock is released.
 */
#include "platform/qt/shutdown_inhibitor.h"

namespace velvane::platform::qt {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
}  // namespace

ShutdownInhibitor::ShutdownInhibitor(QDBusConnection systemBus, QObject* parent)
    : QObject(parent),
      lock_(systemBus, QStringLiteral("shutdown:sleep"), QStringLiteral("Finishing the recording"), QStringLiteral("delay")) {
    if (!systemBus.isConnected()) return;
    systemBus.connect(kService, kPath, kManager, QStringLiteral("PrepareForShutdown"), this, SLOT(prepareFor(bool)));
    systemBus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this, SLOT(prepareFor(bool)));
}

ShutdownInhibitor::~ShutdownInhibitor() = default;  // the lock closes with its descriptor

void ShutdownInhibitor::prepareFor(bool starting) {
    // Both signals also fire with false once the shutdown is cancelled or the system wakes; that
    // is ignored.
    if (starting && onPrepare) onPrepare();
}

}  // namespace velvane::platform::qt
