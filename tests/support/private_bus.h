#pragma once

// A private dbus-daemon for the duration of a test, for conversations with stand-in desktop
// services that must not reach the session's own bus.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMetaObject>
#include <QObject>
#include <QVariantMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <vector>

namespace velvane::testing {

class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted(5000)) return;
        while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        process_.kill();
        process_.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] bool available() const { return !address_.isEmpty(); }
    [[nodiscard]] const QString& address() const { return address_; }
    QDBusConnection connect(const QString& name) {
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess process_;
    QString address_;
    std::vector<QString> names_;
};

// For a stand-in desktop portal: the Request object a call answers through (the caller's unique
// name with its dots as underscores, and the call's handle token), and the Response with
// `response` and `results` sent on it once the method has replied, as a real portal does when the
// user answers later. Returns the Request's path, the method's reply.
inline QDBusObjectPath answerPortalRequest(QObject* portal, QDBusConnection bus, const QDBusMessage& call,
                                           const QVariantMap& options, uint response, const QVariantMap& results) {
    QString sender = call.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                             .arg(sender, options.value(QStringLiteral("handle_token")).toString());
    QMetaObject::invokeMethod(
        portal,
        [bus, path, response, results]() mutable {
            QDBusMessage signal =
                QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response << results;
            bus.send(signal);
        },
        Qt::QueuedConnection);
    return QDBusObjectPath(path);
}

}  // namespace velvane::testing
