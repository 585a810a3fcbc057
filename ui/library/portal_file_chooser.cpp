#include "ui/library/portal_file_chooser.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QStringList>
#include <QVariantMap>

namespace velvane::recordings {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kFileChooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The call only registers the request (the portal answers at once and shows the chooser after);
// a portal that does not answer in this time is as good as absent.
constexpr int kCallTimeoutMs = 5000;

// The session's bus, or a connection that is not connected when the session has none: without an
// address the D-Bus library would launch a bus of its own for the X display, left running after us.
QDBusConnection sessionBus() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool announced = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
                           (!runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/bus")));
    return announced ? QDBusConnection::sessionBus() : QDBusConnection(QStringLiteral("velvane-no-session-bus"));
}

}  // namespace

PortalFileChooser::PortalFileChooser(QObject* parent) : QObject(parent) {}

PortalFileChooser::PortalFileChooser(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

PortalFileChooser::~PortalFileChooser() { stopListening(); }

void PortalFileChooser::saveFile(const QString& title, const QString& proposedName, const QUrl& folder,
                                 const QString& acceptLabel) {
    if (busy()) return;
    if (!bus_) bus_ = sessionBus();
    if (!bus_->isConnected()) {
        emit unavailable();
        return;
    }
    answered_ = false;
    // Subscribe before calling, at the path the portal will use, so that a quick answer is not missed.
    const QString token = QStringLiteral("velvane_save_%1").arg(++requests_);
    QString sender = bus_->baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("current_name"), proposedName},
                        {QStringLiteral("accept_label"), acceptLabel},
                        {QStringLiteral("modal"), true}};
    if (folder.isLocalFile()) {
        // A byte string ending in a zero byte, as the portal takes file names.
        QByteArray bytes = QFile::encodeName(folder.toLocalFile());
        bytes.append('\0');
        options.insert(QStringLiteral("current_folder"), bytes);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kFileChooserInterface,
                                                       QStringLiteral("SaveFile"));
    call << QString() << title << options;
    callPending_ = true;
    emit busyChanged();
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        callPending_ = false;
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            stopListening();
            emit busyChanged();
            emit unavailable();
            return;
        }
        // Older portals choose the request path themselves.
        if (!answered_ && reply.value().path() != requestPath_) listen(reply.value().path());
        emit busyChanged();
    });
}

void PortalFileChooser::onResponse(uint response, const QVariantMap& results) {
    answered_ = true;
    stopListening();
    emit busyChanged();
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    const QUrl file = uris.isEmpty() ? QUrl() : QUrl(uris.first());
    // 0: chosen; 1: the user cancelled; 2: the portal ended it another way.
    if (response == 0 && file.isLocalFile()) {
        emit chosen(file);
    } else {
        emit cancelled();
    }
}

void PortalFileChooser::listen(const QString& path) {
    stopListening();
    requestPath_ = path;
    bus_->connect(kPortalService, requestPath_, kRequestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(uint, QVariantMap)));
}

void PortalFileChooser::stopListening() {
    if (requestPath_.isEmpty() || !bus_) return;
    bus_->disconnect(kPortalService, requestPath_, kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap)));
    requestPath_.clear();
}

}  // namespace velvane::recordings
