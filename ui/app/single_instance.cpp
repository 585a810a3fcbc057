/*
 * Keeps a single window per bus name: claim() either takes the name for this process or passes the
 * launch on to the process that holds it. The owner answers at the object path through
 * ApplicationInterface, whose methods end in the callbacks of requests. A process that does not
 * get the name takes its object off the bus again, so only an owner has anything to release at
 * destruction.
 */
#include "ui/app/single_instance.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

namespace velvane::ui {

namespace {

constexpr auto kInterface = "org.freedesktop.Application";

// RequestName's flag and answers (the bus's own numbers).
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;
// The answer when this connection holds the name already, so claiming again still reports owned.
constexpr uint kAlreadyOwner = 4;

QVariantMap platformData() {
    // The launcher's activation token lets the running window take the focus.
    QVariantMap data;
    // Both values are optional: an unset or empty variable leaves its key out instead of sending
    // an empty text.
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty()) data.insert(QStringLiteral("activation-token"), QString::fromUtf8(token));
    const QByteArray startup = qgetenv("DESKTOP_STARTUP_ID");
    if (!startup.isEmpty()) data.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(startup));
    return data;
}

}  // namespace

void ApplicationInterface::Activate(const QVariantMap&) {
    if (requests.activate) requests.activate();
}

// The list of files is ignored, so this does the same as Activate.
void ApplicationInterface::Open(const QStringList&, const QVariantMap&) {
    if (requests.activate) requests.activate();
}

void ApplicationInterface::ActivateAction(const QString& name, const QVariantList&, const QVariantMap&) {
    if (name != QLatin1String("record")) {
        // An error reply needs a D-Bus call to answer; called directly from C++, an unknown action
        // is just dropped.
        if (calledFromDBus()) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                           QStringLiteral("no such action: %1").arg(name));
        }
        return;
    }
    // The window is asked to come forward before recording is requested. Either callback may be
    // unset.
    if (requests.activate) requests.activate();
    if (requests.record) requests.record();
}

SingleInstance::~SingleInstance() {
    if (!owned_) return;
    connection_.unregisterObject(QString::fromLatin1(kApplicationObjectPath));
    connection_.unregisterService(QString::fromLatin1(kApplicationBusName));
}

// Blocks the caller. The bound applies to each bus call, not to the whole: two attempts of two
// calls each with a bound of 500 ms can take about 2 s. The error text is written only for noBus
// and peerSilent.
InstanceClaim SingleInstance::claim(bool record, std::chrono::milliseconds bound, QString* error) {
    const auto fail = [error](InstanceClaim claim, const QString& text) {
        if (error) *error = text;
        return claim;
    };
    if (!connection_.isConnected()) return fail(InstanceClaim::noBus, connection_.lastError().message());
    const int timeout = static_cast<int>(bound.count());
    const QString name = QString::fromLatin1(kApplicationBusName);
    const QString path = QString::fromLatin1(kApplicationObjectPath);

    // Twice at most: a window that quits between our request and our call leaves the name free.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The object is there before the name, so no caller finds the name without it.
        if (!connection_.objectRegisteredAt(path) &&
            !connection_.registerObject(path, &interface_, QDBusConnection::ExportScriptableSlots)) {
            return fail(InstanceClaim::noBus, QStringLiteral("the window's object could not be registered"));
        }
        QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                              QStringLiteral("/org/freedesktop/DBus"),
                                                              QStringLiteral("org.freedesktop.DBus"),
                                                              QStringLiteral("RequestName"));
        request << name << kDoNotQueue;
        const QDBusMessage answer = connection_.call(request, QDBus::Block, timeout);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
            // Without an answer there is no ownership, so the object must not stay exported.
            connection_.unregisterObject(path);
            return fail(InstanceClaim::noBus, answer.errorMessage());
        }
        const uint result = answer.arguments().constFirst().toUInt();
        if (result == kPrimaryOwner || result == kAlreadyOwner) {
            owned_ = true;
            return InstanceClaim::owned;
        }
        // Someone else holds it: that window takes the request.
        connection_.unregisterObject(path);
        QDBusMessage call = record
            ? QDBusMessage::createMethodCall(name, path, QString::fromLatin1(kInterface), QStringLiteral("ActivateAction"))
            : QDBusMessage::createMethodCall(name, path, QString::fromLatin1(kInterface), QStringLiteral("Activate"));
        if (record) {
            // The order follows ActivateAction's parameters: the name, an empty parameter list,
            // the platform data. Activate takes the platform data alone.
            call << QStringLiteral("record") << QVariant::fromValue(QVariantList{}) << platformData();
        } else {
            call << platformData();
        }
        const QDBusMessage reply = connection_.call(call, QDBus::Block, timeout);
        if (reply.type() == QDBusMessage::ReplyMessage) return InstanceClaim::handedOver;
        // Both errors say that nobody owns the name any more, so the next round registers the
        // object again and asks for the name anew. Any other error, a timeout included, ends in
        // peerSilent, because the holder may still be running.
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            continue;
        }
        return fail(InstanceClaim::peerSilent, reply.errorMessage());
    }
    // Reached only when both attempts found an owner that was gone by the time it was called.
    return fail(InstanceClaim::peerSilent, QStringLiteral("the running window came and went"));
}

}  // namespace velvane::ui
