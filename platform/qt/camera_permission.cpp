/*
 * Answers whether the camera may be used, and asks for access where a portal decides. The sandbox
 * marker file picks the route: without it, or when the portal gives no answer, probing the device
 * nodes settles the matter. Otherwise requestAccess() starts one self-deleting request object on
 * the session bus, whose answer arrives later through the event loop. A grant sets granted_, which
 * authorizationStatus() checks before it queries the portal.
 */
#include "platform/qt/camera_permission.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariantMap>

#include "platform/qt/device_access.h"

namespace velvane::platform::qt {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kCameraInterface = QStringLiteral("org.freedesktop.portal.Camera");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
constexpr int kPortalQueryTimeoutMs = 3000;

}  // namespace

// One AccessCamera request: waits for the Response signal of its Request object and answers the
// handler exactly once, then deletes itself.
class PortalAccessRequest final : public QObject {
    Q_OBJECT

public:
    PortalAccessRequest(QDBusConnection bus, const QString& token, std::function<void(bool)> handler,
                        QObject* parent)
        : QObject(parent), bus_(std::move(bus)), handler_(std::move(handler)) {
        // Subscribe before calling, at the path the portal will use, so a quick answer is not missed.
        QString sender = bus_.baseService().mid(1);
        // The portal builds the path from the caller's unique bus name: ":1.42" with token
        // velvane_camera_1 gives ".../request/1_42/velvane_camera_1".
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kCameraInterface,
                                                           QStringLiteral("AccessCamera"));
        call << QVariantMap{{QStringLiteral("handle_token"), token}};
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            // A successful reply carries only the request's path, the decision following as
            // Response. After an error no Response is to be expected, so the answer is given here.
            if (reply.isError()) {
                finish(false);
                return;
            }
            // Older portals choose the request path themselves.
            if (reply.value().path() != path_) listen(reply.value().path());
        });
    }

public slots:
    // Zero means the user agreed; any other code, such as a cancelled dialog, counts as a refusal.
    void onResponse(uint response, const QVariantMap& /*results*/) { finish(response == 0); }

signals:
    void granted();

private:
    // Moves the subscription, so that one path at a time is listened to; path_ is empty only on
    // the first call.
    void listen(const QString& path) {
        if (!path_.isEmpty()) {
            bus_.disconnect(kPortalService, path_, kRequestInterface, QStringLiteral("Response"), this,
                            SLOT(onResponse(uint, QVariantMap)));
        }
        path_ = path;
        bus_.connect(kPortalService, path_, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    }

    void finish(bool accessGranted) {
        // An empty handler_ marks the request as answered, so a second outcome stops here.
        if (!handler_) return;
        bus_.disconnect(kPortalService, path_, kRequestInterface, QStringLiteral("Response"), this,
                        SLOT(onResponse(uint, QVariantMap)));
        auto handler = std::move(handler_);
        handler_ = nullptr;
        // Emitted before the handler runs, so a handler that asks for authorizationStatus()
        // already finds the grant recorded.
        if (accessGranted) emit granted();
        handler(accessGranted);
        // Deletion is deferred because this runs inside a slot or callback of the object itself.
        deleteLater();
    }

    QDBusConnection bus_;
    QString path_;
    std::function<void(bool)> handler_;
};

LinuxCameraPermission::LinuxCameraPermission(QDBusConnection sessionBus, CameraPermissionOptions options, QObject* parent)
    : QObject(parent), bus_(std::move(sessionBus)), options_(std::move(options)) {}

bool LinuxCameraPermission::usesPortal() {
    std::error_code error;
    // With the error_code overload a failed check does not throw; it returns false and counts as
    // no sandbox.
    if (!std::filesystem::exists(options_.sandboxMarker, error)) return false;
    // Any answer will do: a portal reporting no camera is still a portal to ask.
    return portalCameraPresent().has_value();
}

// Nullopt means the portal could not be asked, which callers must keep apart from false, no camera
// present.
std::optional<bool> LinuxCameraPermission::portalCameraPresent() {
    if (!bus_.isConnected()) return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kCameraInterface << QStringLiteral("IsCameraPresent");
    // Blocks the calling thread for up to 3000 ms, and with it authorizationStatus() and
    // requestAccess().
    const QDBusReply<QDBusVariant> reply = bus_.call(get, QDBus::Block, kPortalQueryTimeoutMs);
    if (!reply.isValid()) return std::nullopt;
    return reply.value().variant().toBool();
}

AuthorizationStatus LinuxCameraPermission::deviceStatus() const {
    const DeviceAccess access = probeDevices(options_.deviceDirectory, isVideoNode, options_.openNode);
    // Only a refused probe means denied; every other result passes as authorized.
    return access == DeviceAccess::refused ? AuthorizationStatus::denied : AuthorizationStatus::authorized;
}

AuthorizationStatus LinuxCameraPermission::authorizationStatus() {
    std::error_code error;
    if (!std::filesystem::exists(options_.sandboxMarker, error)) return deviceStatus();
    if (granted_) return AuthorizationStatus::authorized;
    const std::optional<bool> present = portalCameraPresent();
    if (!present) return deviceStatus();  // no portal to ask: the sandbox passes the devices through or not
    // A present camera still needs the user's answer; without one there is nothing to ask about.
    return *present ? AuthorizationStatus::notDetermined : AuthorizationStatus::authorized;
}

void LinuxCameraPermission::requestAccess(std::function<void(bool granted)> handler) {
    if (!usesPortal()) {
        // On this route the handler runs before requestAccess() returns, unlike on the portal
        // route.
        handler(deviceStatus() == AuthorizationStatus::authorized);
        return;
    }
    // The counter gives each request its own token and thus its own path, keeping overlapping
    // requests apart.
    const QString token = QStringLiteral("velvane_camera_%1").arg(++requests_);
    auto* request = new PortalAccessRequest(bus_, token, std::move(handler), this);
    connect(request, &PortalAccessRequest::granted, this, [this] { granted_ = true; });
}

}  // namespace velvane::platform::qt

#include "camera_permission.moc"
