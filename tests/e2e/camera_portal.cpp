// A stand-in desktop portal for sandbox tests, on the test's private session bus:
//
//   camera_portal --camera grant|refuse|none --app-id ID
//
// It owns org.freedesktop.portal.Desktop with
//   - org.freedesktop.portal.Camera (unless --camera none): AccessCamera answers 0 (granted) or
//     1 (refused) through its Request; OpenPipeWireRemote, once granted, hands out a connection to
//     the PipeWire daemon of the session, made as the real portal makes it: through libpipewire
//     from this process (the owner of the portal's name, which PipeWire tags as the portal), with
//     the application id and the Camera role on the connection and only the core and the
//     client-node factory visible to it. WirePlumber then asks the permission store and shows the
//     connection the camera nodes alone;
//   - org.freedesktop.portal.Inhibit: each inhibition held by a Request object until closed;
// and org.freedesktop.impl.portal.PermissionStore, which WirePlumber asks: the "devices"/"camera"
// entry says "yes" for the application id when granting, "no" otherwise.
//
// Standard output gets one line per event, flushed: "ready", "access-camera", "remote <fd>" or
// "remote-failed <why>", "inhibit <flags> <reason>", "release <flags>".

#include <pipewire/pipewire.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QMap>
#include <QStringList>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using PermissionTable = QMap<QString, QStringList>;

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString requestPath(const QDBusMessage& call, const QVariantMap& options) {
    QString sender = call.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
        .arg(sender, options.value(QStringLiteral("handle_token")).toString());
}

// A connection to the session's PipeWire for the application, made synchronously with a bound.
class PipeWireRemote {
public:
    // The descriptor of the connection, or -1 with `why` set.
    // `announce` tells the session manager that the stored camera permission changed.
    static int open(const std::string& appId, std::function<void()> announce, std::string& why) {
        PipeWireRemote remote(std::move(announce));
        return remote.connect(appId, why);
    }

private:
    explicit PipeWireRemote(std::function<void()> announce)
        : loop_(pw_main_loop_new(nullptr)), announce_(std::move(announce)) {}
    ~PipeWireRemote() {
        if (registry_ != nullptr) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        if (core_ != nullptr) pw_core_disconnect(core_);
        if (context_ != nullptr) pw_context_destroy(context_);
        if (loop_ != nullptr) pw_main_loop_destroy(loop_);
    }
    PipeWireRemote(const PipeWireRemote&) = delete;
    PipeWireRemote& operator=(const PipeWireRemote&) = delete;

    int connect(const std::string& appId, std::string& why) {
        context_ = pw_context_new(pw_main_loop_get_loop(loop_), nullptr, 0);
        if (context_ == nullptr) return fail(why, "no context");
        pw_properties* props = pw_properties_new("pipewire.access.portal.app_id", appId.c_str(),
                                                 "pipewire.access.portal.media_roles", "Camera", nullptr);
        core_ = pw_context_connect(context_, props, 0);
        if (core_ == nullptr) return fail(why, "cannot connect to PipeWire");
        static const pw_core_events coreEvents = [] {
            pw_core_events events{};
            events.version = PW_VERSION_CORE_EVENTS;
            events.done = [](void* data, uint32_t id, int seq) {
                auto* self = static_cast<PipeWireRemote*>(data);
                if (id == PW_ID_CORE && seq == self->pending_) pw_main_loop_quit(self->loop_);
            };
            events.error = [](void* data, uint32_t id, int, int res, const char* message) {
                std::fprintf(stderr, "camera_portal: PipeWire error on %u: %s (%d)\n", id, message, res);
                auto* self = static_cast<PipeWireRemote*>(data);
                self->failed_ = true;
                pw_main_loop_quit(self->loop_);
            };
            return events;
        }();
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        static const pw_registry_events registryEvents = [] {
            pw_registry_events events{};
            events.version = PW_VERSION_REGISTRY_EVENTS;
            events.global = [](void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
                auto* self = static_cast<PipeWireRemote*>(data);
                if (props == nullptr) return;
                if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
                    const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
                    if (mediaClass != nullptr && std::strcmp(mediaClass, "Video/Source") == 0) {
                        ++self->cameras_;
                        if (self->waitingForCamera_) pw_main_loop_quit(self->loop_);
                    }
                    return;
                }
                if (std::strcmp(type, PW_TYPE_INTERFACE_Factory) != 0) return;
                const char* name = spa_dict_lookup(props, PW_KEY_FACTORY_NAME);
                if (name != nullptr && std::strcmp(name, "client-node") == 0) self->clientNodeFactory_ = id;
            };
            return events;
        }();
        pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
        if (!roundtrip()) return fail(why, "PipeWire did not answer");
        if (clientNodeFactory_ == SPA_ID_INVALID) return fail(why, "no client-node factory");

        // Nothing is visible but the core and the factory that makes streams (both callable: a
        // stream is made by asking the core); the session manager adds the cameras the permission
        // store allows.
        // A connection may only lower its own permissions: the objects it keeps come before the
        // default that hides everything else.
        const pw_permission permissions[] = {
            PW_PERMISSION_INIT(PW_ID_CORE, PW_PERM_R | PW_PERM_X),  // seen, and asked to make streams
            PW_PERMISSION_INIT(clientNodeFactory_, PW_PERM_R | PW_PERM_X),
            PW_PERMISSION_INIT(PW_ID_ANY, 0),
        };
        pw_client_update_permissions(pw_core_get_client(core_), 3, permissions);
        if (!roundtrip()) return fail(why, "PipeWire did not take the permissions");
        // The session manager granted this connection its cameras when it appeared, before the
        // restriction: tell it the stored permission changed, and wait until the camera shows.
        cameras_ = 0;
        announce_();
        waitingForCamera_ = true;
        if (!wait()) return fail(why, "the session manager showed no camera");
        waitingForCamera_ = false;
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        registry_ = nullptr;
        const int fd = pw_core_steal_fd(core_);
        if (fd < 0) return fail(why, "no descriptor");
        return fd;
    }

    // Up to five seconds for PipeWire to answer everything asked so far.
    bool roundtrip() {
        pending_ = pw_core_sync(core_, PW_ID_CORE, 0);
        return wait();
    }

    // Runs the loop until something quits it, for up to five seconds.
    bool wait() {
        spa_source* timer = pw_loop_add_timer(
            pw_main_loop_get_loop(loop_),
            [](void* data, uint64_t) {
                auto* self = static_cast<PipeWireRemote*>(data);
                self->failed_ = true;
                pw_main_loop_quit(self->loop_);
            },
            this);
        timespec bound{5, 0};
        pw_loop_update_timer(pw_main_loop_get_loop(loop_), timer, &bound, nullptr, false);
        pw_main_loop_run(loop_);
        pw_loop_destroy_source(pw_main_loop_get_loop(loop_), timer);
        return !failed_;
    }

    static int fail(std::string& why, const char* what) {
        why = what;
        return -1;
    }

    pw_main_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    std::function<void()> announce_;
    uint32_t clientNodeFactory_ = SPA_ID_INVALID;
    int cameras_ = 0;
    bool waitingForCamera_ = false;
    int pending_ = 0;
    bool failed_ = false;
};

struct Settings {
    QString camera = QStringLiteral("grant");
    QString appId = QStringLiteral("io.velvane.Velvane");
};

class Portal : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    explicit Portal(Settings settings) : settings_(std::move(settings)) {}
    const Settings& settings() const { return settings_; }
    QDBusMessage currentMessage() const { return message(); }

private:
    Settings settings_;
};

class CameraAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Camera")
    Q_PROPERTY(bool IsCameraPresent READ isCameraPresent)
    Q_PROPERTY(uint version READ version)

public:
    explicit CameraAdaptor(Portal* portal) : QDBusAbstractAdaptor(portal), portal_(portal) {}
    bool isCameraPresent() const { return true; }
    uint version() const { return 1; }

public slots:
    QDBusObjectPath AccessCamera(const QVariantMap& options) {
        say(QStringLiteral("access-camera"));
        const QString path = requestPath(portal_->currentMessage(), options);
        const uint response = portal_->settings().camera == QLatin1String("grant") ? 0 : 1;
        granted_ = response == 0;
        // The user answers once the method has replied.
        QTimer::singleShot(0, this, [path, response] {
            QDBusMessage signal =
                QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response << QVariantMap{};
            QDBusConnection::sessionBus().send(signal);
        });
        return QDBusObjectPath(path);
    }

    QDBusUnixFileDescriptor OpenPipeWireRemote(const QVariantMap& /*options*/) {
        if (!granted_) {
            say(QStringLiteral("remote-failed not-granted"));
            return {};
        }
        std::string why;
        const QString appId = portal_->settings().appId;
        const auto announce = [appId] {
            QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
                                                              QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
                                                              QStringLiteral("Changed"));
            changed << QStringLiteral("devices") << QStringLiteral("camera") << false
                    << QVariant::fromValue(QDBusVariant(QVariant(0u)))
                    << QVariant::fromValue(PermissionTable{{appId, {QStringLiteral("yes")}}});
            QDBusConnection(QStringLiteral("camera-portal-store")).send(changed);
        };
        const int fd = PipeWireRemote::open(appId.toStdString(), announce, why);
        if (fd < 0) {
            say(QStringLiteral("remote-failed ") + QString::fromStdString(why));
            return {};
        }
        say(QStringLiteral("remote %1").arg(fd));
        QDBusUnixFileDescriptor remote(fd);  // a duplicate travels with the reply
        ::close(fd);
        return remote;
    }

private:
    Portal* portal_;
    bool granted_ = false;
};

class InhibitRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    InhibitRequest(uint flags, QString path, QObject* parent) : QObject(parent), flags_(flags), path_(std::move(path)) {}

public slots:
    void Close() {
        say(QStringLiteral("release %1").arg(flags_));
        QDBusConnection::sessionBus().unregisterObject(path_);
        deleteLater();
    }

private:
    uint flags_;
    QString path_;
};

class InhibitAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    explicit InhibitAdaptor(Portal* portal) : QDBusAbstractAdaptor(portal), portal_(portal) {}

public slots:
    QDBusObjectPath Inhibit(const QString& /*window*/, uint flags, const QVariantMap& options) {
        const QString path = requestPath(portal_->currentMessage(), options);
        say(QStringLiteral("inhibit %1 %2").arg(flags).arg(options.value(QStringLiteral("reason")).toString()));
        auto* request = new InhibitRequest(flags, path, this);
        QDBusConnection::sessionBus().registerObject(path, request, QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(path);
    }

private:
    Portal* portal_;
};

class PermissionStore : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.PermissionStore")

public:
    explicit PermissionStore(Settings settings) : settings_(std::move(settings)) {}

public slots:
    // Lookup(s table, s id) -> (a{sas} permissions, v data)
    void Lookup(const QString& table, const QString& id) {
        setDelayedReply(true);
        PermissionTable permissions;
        if (table == QLatin1String("devices") && id == QLatin1String("camera")) {
            permissions.insert(settings_.appId,
                               {settings_.camera == QLatin1String("grant") ? QStringLiteral("yes") : QStringLiteral("no")});
        }
        QDBusMessage reply = message().createReply();
        reply << QVariant::fromValue(permissions) << QVariant::fromValue(QDBusVariant(QVariant(0u)));
        connection().send(reply);
    }

private:
    Settings settings_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pw_init(nullptr, nullptr);
    qDBusRegisterMetaType<PermissionTable>();
    Settings settings;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--camera")) {
            settings.camera = args[i + 1];
        } else if (args[i] == QLatin1String("--app-id")) {
            settings.appId = args[i + 1];
        } else {
            std::fprintf(stderr, "usage: camera_portal --camera grant|refuse|none --app-id ID\n");
            return 2;
        }
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    Portal portal(settings);
    if (settings.camera != QLatin1String("none")) new CameraAdaptor(&portal);
    new InhibitAdaptor(&portal);
    // The permission store answers on a thread and a connection of its own: WirePlumber asks it
    // while OpenPipeWireRemote is waiting for PipeWire on the main thread.
    QThread storeThread;
    PermissionStore store(settings);
    store.moveToThread(&storeThread);
    storeThread.start();
    QDBusConnection storeBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("camera-portal-store"));
    const auto stopStore = qScopeGuard([&storeThread] {
        storeThread.quit();
        storeThread.wait();
    });
    if (!storeBus.registerObject(QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"), &store,
                                 QDBusConnection::ExportAllSlots) ||
        !storeBus.registerService(QStringLiteral("org.freedesktop.impl.portal.PermissionStore")) ||
        !bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "camera_portal: cannot serve on the session bus: %s\n",
                     bus.lastError().message().toUtf8().constData());
        return 1;
    }
    say(QStringLiteral("ready"));
    const int status = QCoreApplication::exec();
    pw_deinit();
    return status;
}

#include "camera_portal.moc"
