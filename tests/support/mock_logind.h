#pragma once

// logind as python3-dbusmock's template plays it, on a private bus of its own: Inhibit hands out
// real locks (ListInhibitors shows them until they are closed), and the caller's session
// (/org/freedesktop/login1/session/auto) gets a SetBrightness that writes
// <backlights>/<name>/brightness as logind writes sysfs, or refuses, as a logind that does not
// allow it does. Give its address to a program as DBUS_SYSTEM_BUS_ADDRESS.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include "tests/support/private_bus.h"

namespace velvane::testing {

// One inhibitor as ListInhibitors reports it.
struct Inhibitor {
    QString what, who, why, mode;
    bool operator==(const Inhibitor&) const = default;
};

class MockLogind {
public:
    enum class Brightness { writes, refuses };

    explicit MockLogind(const QString& backlights, Brightness brightness = Brightness::writes) {
        if (!bus_.available()) return;
        client_ = bus_.connect(QStringLiteral("velvane-test-logind-client"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus_.address());  // the template's bus
        env.insert(QStringLiteral("VELVANE_TEST_BACKLIGHTS"), backlights);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's python, where python3-dbusmock is installed.
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), QStringLiteral("logind")});
        if (!process_.waitForStarted(5000)) return;
        const QDeadlineTimer deadline(15000);
        while (!client_.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1"))) {
            if (deadline.hasExpired() || process_.state() != QProcess::Running) return;
            QThread::msleep(20);  // polling another process's start, bounded above
        }
        const QString code = brightness == Brightness::writes
            ? QStringLiteral("open(os.environ['VELVANE_TEST_BACKLIGHTS'] + '/' + args[1] + '/brightness', 'w')"
                             ".write('%d\\n' % args[2])")
            : QStringLiteral("raise dbus.exceptions.DBusException('Not allowed', "
                             "name='org.freedesktop.DBus.Error.AccessDenied')");
        // The session object, added through the mock's own interface.
        QProcess add;
        add.setProcessChannelMode(QProcess::ForwardedChannels);
        add.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"), QStringLiteral(R"(import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
mock = bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1')
mock.AddObject('/org/freedesktop/login1/session/auto', 'org.freedesktop.login1.Session', {'Id': 'auto'},
               [('SetBrightness', 'ssu', '', sys.argv[2])], dbus_interface='org.freedesktop.DBus.Mock')
)"),
                   bus_.address(), code});
        ready_ = add.waitForFinished(15000) && add.exitStatus() == QProcess::NormalExit && add.exitCode() == 0;
    }
    ~MockLogind() { stop(); }
    MockLogind(const MockLogind&) = delete;
    MockLogind& operator=(const MockLogind&) = delete;

    [[nodiscard]] bool available() const { return ready_; }
    [[nodiscard]] QString address() const { return bus_.address(); }
    // A connection of the test's own to the bus.
    [[nodiscard]] QDBusConnection connect(const QString& name) { return bus_.connect(name); }

    // logind goes away; the bus stays.
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Polls `done` every 20 ms for at most five seconds (another process's doing).
    template <class Predicate>
    static bool waitFor(Predicate done) {
        const QDeadlineTimer deadline(5000);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QThread::msleep(20);
        }
        return true;
    }

    // The locks held now.
    [[nodiscard]] std::vector<Inhibitor> inhibitors() {
        const QDBusMessage reply = client_.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                           QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")),
            QDBus::Block, 5000);
        std::vector<Inhibitor> result;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return result;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            Inhibitor inhibitor;
            uint uid = 0, pid = 0;
            list.beginStructure();
            list >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> uid >> pid;
            list.endStructure();
            result.push_back(inhibitor);
        }
        list.endArray();
        return result;
    }

private:
    PrivateBus bus_;
    QDBusConnection client_{QStringLiteral("velvane-test-logind-none")};
    QProcess process_;
    bool ready_ = false;
};

}  // namespace velvane::testing
