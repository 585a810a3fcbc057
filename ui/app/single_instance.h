#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>
#include <chrono>
#include <functional>
#include <memory>

namespace velvane::ui {

// One window per session: the window's process owns the desktop entry's name on the session bus
// and answers the freedesktop application interface there; a later `velvane` hands its request to
// that window and exits.
inline constexpr auto kApplicationBusName = "io.velvane.Velvane";
inline constexpr auto kApplicationObjectPath = "/io/velvane/Velvane";
// How long a later `velvane` waits for the bus and for the window's answer.
inline constexpr std::chrono::milliseconds kPeerAnswerBound{2000};

// What the window does for a request from a later launch: raise itself, and with `record` also
// start recording.
struct ApplicationRequests {
    std::function<void()> activate;
    std::function<void()> record;
};

// org.freedesktop.Application on the window's object: Activate, Open (the window opens no files:
// an activation) and ActivateAction("record"); other actions are refused with an error reply.
class ApplicationInterface : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationInterface(QObject* parent = nullptr) : QObject(parent) {}
    ApplicationRequests requests;

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);
};

// The outcome of claiming the window for this process.
enum class InstanceClaim {
    owned,       // this process holds the name: it opens the window and answers later launches
    noBus,       // no session bus (or it did not answer): open the window as without one
    handedOver,  // another window runs and took the request: exit 0
    peerSilent,  // another window holds the name but did not answer in time
};

// Holds the name while it lives, once claim() returned `owned`.
class SingleInstance {
public:
    explicit SingleInstance(QDBusConnection connection) : connection_(std::move(connection)) {}
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Claims the name, or hands `record` (or a plain activation) to the window that holds it.
    // Every bus call is bounded by `bound`; `error` tells what went wrong for noBus and peerSilent.
    InstanceClaim claim(bool record, std::chrono::milliseconds bound, QString* error = nullptr);

    // The requests of later launches, once the window is up (until then they wait in the queue).
    ApplicationInterface& interface() { return interface_; }

private:
    QDBusConnection connection_;
    ApplicationInterface interface_;
    bool owned_ = false;
};

}  // namespace velvane::ui
