// Runs a command in a desktop session of its own: a private virtual display (Xvfb) with a small
// window manager (openbox), as a person at a desktop has. Window states (minimised, full screen,
// restored) exist only where a window manager keeps them, so the screen tests of those run here.
//
//   window_session path/to/Xvfb path/to/openbox -- command [arguments...]
//
// Exits with the command's exit code; 77 (skipped) when the machine cannot give a plain X client a
// working virtual display; 1 when the window manager does not come up.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTextStream>
#include <QThread>
#include <xcb/xcb.h>

#include <memory>

#include "tests/ui/virtual_display.h"

namespace {

// How long the command may run: the test's own time limit (CTest) is shorter.
constexpr int kCommandLimitMs = 900000;

// True once a window manager has announced itself on the display (EWMH: the root window's
// _NET_SUPPORTING_WM_CHECK names the manager's window).
bool windowManagerRuns() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool found = false;
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr), &free);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> property(
                xcb_get_property_reply(connection,
                                       xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
                                       nullptr),
                &free);
            found = property && xcb_get_property_value_length(property.get()) > 0;
        }
    }
    xcb_disconnect(connection);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype separator = arguments.indexOf(QStringLiteral("--"));
    if (arguments.size() < 5 || separator != 3 || separator + 1 >= arguments.size()) {
        out << "usage: window_session path/to/Xvfb path/to/openbox -- command [arguments...]\n";
        return 2;
    }

    // VELVANE_TEST_DISPLAY (":160") pins the display number; otherwise the server picks a free one.
    velvane::uitest::VirtualDisplay display(arguments.at(1), out, QStringLiteral("390x844"),
                                            qEnvironmentVariable("VELVANE_TEST_DISPLAY"));
    if (!display.reachable()) {
        out << "skipped: no working virtual display on this machine; the server said:\n" << display.log();
        return 77;
    }

    QProcess manager;
    manager.setProcessChannelMode(QProcess::ForwardedChannels);
    manager.start(arguments.at(2), {QStringLiteral("--sm-disable")});
    const QDeadlineTimer deadline(20000);
    while (!windowManagerRuns() && !deadline.hasExpired() && manager.state() != QProcess::NotRunning) {
        QThread::msleep(50);
    }
    if (!windowManagerRuns()) {
        out << "FAIL: the window manager did not come up\n";
        manager.kill();
        manager.waitForFinished(5000);
        return 1;
    }

    QProcess command;
    command.setProcessChannelMode(QProcess::ForwardedChannels);
    command.start(arguments.at(separator + 1), arguments.mid(separator + 2));
    int result = 1;
    if (!command.waitForStarted(30000)) {
        out << "FAIL: could not start " << arguments.at(separator + 1) << "\n";
    } else if (!command.waitForFinished(kCommandLimitMs)) {
        out << "FAIL: the command did not finish in time\n";
        command.kill();
        command.waitForFinished(5000);
    } else if (command.exitStatus() != QProcess::NormalExit) {
        out << "FAIL: the command crashed\n";
    } else {
        result = command.exitCode();
    }

    manager.terminate();
    if (!manager.waitForFinished(5000)) {
        manager.kill();
        manager.waitForFinished(5000);
    }
    return result;
}
