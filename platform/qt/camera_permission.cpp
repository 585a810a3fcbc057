/*
 * Decides whether the camera may be used, either from access to the video device nodes or by
 * asking the desktop portal over D-Bus. On the portal way each requestAccess creates one request
 * object, which drives the asynchronous steps and ends in a single outcome, with a valid
 * descriptor only when granted. portalAnswered stores that outcome, passes the first PipeWire
 * remote on and then calls the caller's handler. Replies, signals and timeouts arrive through Qt's
 * event loop, so a portal request needs one running.
 */
#include "platform/qt/camera_permission.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QTimer>
#include <QVariantMap>

#include "platform/qt/device_access.h"

namespace velvane::platform::qt {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kCameraInterface = QStringLiteral("org.freedesktop.portal.Camera");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

int milliseconds(std::chrono::milliseconds duration) { return static_cast<int>(duration.count()); }

// Our own copy of a descriptor that came over the bus, kept only when it is a socket (a PipeWire
// remote is one; anything else would only fail later, further from its cause).
FileDescriptor remoteSocket(const QDBusUnixFileDescriptor& received) {
    if (!received.isValid()) return FileDescriptor(-1);
    // The received object closes its own descriptor when it goes, so a duplicate is taken; the
    // minimum of 3 keeps it off standard input, output and error.
    FileDescriptor copy(::fcntl(received.fileDescriptor(), F_DUPFD_CLOEXEC, 3));
    struct stat info {};
    if (!copy.valid() || ::fstat(copy.get(), &info) != 0 || !S_ISSOCK(info.st_mode)) return FileDescriptor(-1);
    return copy;
}

}  // namespace

// One conversation with the camera portal: AccessCamera, the Response signal of its Request
// object, then (granted) OpenPipeWireRemote. Answers exactly once, then deletes itself; gives up
// when the portal takes longer than the options allow.
class PortalAccessRequest final : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(PortalOutcome, FileDescriptor)>;

    PortalAccessRequest(QDBusConnection bus, const QString& token, const CameraPermissionOptions& options, Done done,
                        QObject* parent)
        : QObject(parent), bus_(std::move(bus)), callTimeout_(milliseconds(options.callTimeout)), done_(std::move(done)) {
        // Subscribe before calling, at the path the portal will use, so a quick answer is not missed.
        QString sender = bus_.baseService().mid(1);
        // A unique name such as :1.42 becomes 1_42, so with the token velvane_camera_1 the path
        // ends in request/1_42/velvane_camera_1.
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            // Withdraw the question: a dialog still open goes away.
            if (asking_) {
                bus_.send(QDBusMessage::createMethodCall(kPortalService, path_, kRequestInterface, QStringLiteral("Close")));
            }
            finish(PortalOutcome::unavailable);
        });
        // One deadline covers the whole conversation, the opening of the remote included, since
        // only finish stops it.
        deadline_.start(milliseconds(options.answerTimeout));

        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kCameraInterface,
                                                           QStringLiteral("AccessCamera"));
        call << QVariantMap{{QStringLiteral("handle_token"), token}};
        asking_ = true;
        // callTimeout_ bounds only the method's reply, which carries the request's path; the
        // user's answer comes as the signal and is bounded by the deadline.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeout_), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            // No portal, or one without the camera interface.
            if (reply.isError()) return finish(PortalOutcome::unavailable);
            // Older portals choose the request path themselves.
            if (reply.value().path() != path_) listen(reply.value().path());
        });
    }

public slots:
    void onResponse(uint response, const QVariantMap& /*results*/) {
        // A Response after the first, or after the deadline, is ignored, so the remote is asked
        // for at most once.
        if (!asking_) return;
        asking_ = false;
        stopListening();
        if (response != 0) return finish(PortalOutcome::refused);
        openRemote();
    }

private:
    // The old subscription is dropped before path_ changes, because stopListening disconnects
    // whatever path_ names. The deadline sends Close to the same path.
    void listen(const QString& path) {
        stopListening();
        path_ = path;
        bus_.connect(kPortalService, path_, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    }

    void stopListening() {
        if (path_.isEmpty()) return;
        bus_.disconnect(kPortalService, path_, kRequestInterface, QStringLiteral("Response"), this,
                        SLOT(onResponse(uint, QVariantMap)));
    }

    void openRemote() {
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kCameraInterface,
                                                           QStringLiteral("OpenPipeWireRemote"));
        call << QVariantMap{};
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeout_), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
            FileDescriptor remote = reply.isError() ? FileDescriptor(-1) : remoteSocket(reply.value());
            if (!remote.valid()) return finish(PortalOutcome::noRemote);
            finish(PortalOutcome::granted, std::move(remote));
        });
    }

    // Every ending comes through here and the first one wins. If the deadline passes while
    // OpenPipeWireRemote is pending, unavailable is reported; a reply handled after that finds
    // done_ empty, and its descriptor closes with the parameter.
    void finish(PortalOutcome outcome, FileDescriptor remote = FileDescriptor(-1)) {
        if (!done_) return;
        asking_ = false;
        stopListening();
        deadline_.stop();
        // Emptied before the call, so that a finish reached from inside the handler returns at
        // once.
        auto done = std::move(done_);
        done_ = nullptr;
        done(outcome, std::move(remote));
        // Deferred, because this runs inside a signal of the object's own timer or watcher, or
        // inside its slot.
        deleteLater();
    }

    QDBusConnection bus_;
    const int callTimeout_;
    QString path_;
    QTimer deadline_;
    bool asking_ = false;  // AccessCamera asked, no Response yet
    Done done_;
};

LinuxCameraPermission::LinuxCameraPermission(QDBusConnection sessionBus, CameraPermissionOptions options, QObject* parent)
    : QObject(parent), bus_(std::move(sessionBus)), options_(std::move(options)) {}

AuthorizationStatus LinuxCameraPermission::deviceStatus() const {
    const DeviceAccess access = probeDevices(options_.deviceDirectory, isVideoNode, options_.openNode);
    return access == DeviceAccess::refused ? AuthorizationStatus::denied : AuthorizationStatus::authorized;
}

AuthorizationStatus LinuxCameraPermission::authorizationStatus() {
    if (!usesPortal()) return deviceStatus();
    // A refusal or failure does not show here: until a grant the status stays notDetermined.
    return granted_ ? AuthorizationStatus::authorized : AuthorizationStatus::notDetermined;
}

// Without the portal, or without a bus connection, the handler runs before this returns; otherwise
// it runs later, from the request's finish.
void LinuxCameraPermission::requestAccess(std::function<void(bool granted)> handler) {
    if (!usesPortal()) {
        handler(deviceStatus() == AuthorizationStatus::authorized);
        return;
    }
    if (!bus_.isConnected()) {
        portalAnswered(PortalOutcome::unavailable, FileDescriptor(-1), handler);
        return;
    }
    const QString token = QStringLiteral("velvane_camera_%1").arg(++requests_);
    // This object is the parent, so an unfinished request is destroyed with it and its handler is
    // then never called.
    new PortalAccessRequest(bus_, token, options_,
                            [this, handler = std::move(handler)](PortalOutcome outcome, FileDescriptor remote) {
                                portalAnswered(outcome, std::move(remote), handler);
                            },
                            this);
}

void LinuxCameraPermission::portalAnswered(PortalOutcome outcome, FileDescriptor remote,
                                           const std::function<void(bool)>& handler) {
    outcome_ = outcome;
    if (outcome == PortalOutcome::granted) {
        // One remote serves the run; a later grant's descriptor closes here.
        if (!granted_ && remoteHandler_) remoteHandler_(std::move(remote));
        // Set after the test above, which lets only the first grant's remote through, and before
        // the handler, which may ask for the status.
        granted_ = true;
    }
    handler(outcome == PortalOutcome::granted);
}

}  // namespace velvane::platform::qt

#include "camera_permission.moc"
