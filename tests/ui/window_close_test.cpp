// Closing the real window, as a person does, at every moment of a recording: idle, while the
// recording starts, while it records, while it is being saved, and twice in a row. Each time the
// process ends of itself, with status 0, soon after the clip is saved (a closed window once kept the
// process for the whole 25 s wait and then ended it with status 1), and every clip plays. Also: the
// window started with a pipe named x.mov in its Recordings folder reaches its setup screen.
//
//   dbus-run-session -- window_close_test path/to/velvane path/to/Xvfb
//
// The window is closed the way a window manager closes it: WM_DELETE_WINDOW. Exit code 77
// (skipped) when the AT-SPI bus launcher is missing or no virtual display can be made.

#include <sys/stat.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "tests/ui/atspi_support.h"

namespace {

using velvane::atspi::Element;
using velvane::atspi::Failure;
using velvane::atspi::Match;
using velvane::atspi::Tree;
using velvane::atspi::poll;

// How long the process may take to end after the close (or after the save the close waited for):
// well under the 25 s after which a save still under way is given up with status 1.
constexpr int kEndBoundMs = 15000;

template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Asks every shown top-level window of the process `pid` to close, as a window manager does,
// `times` times in a row. False when it has none.
bool closeWindowsOf(qint64 pid, int times) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool sent = false;
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
        const xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");
        const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr),
                                              &std::free);
        const int count = tree ? xcb_query_tree_children_length(tree.get()) : 0;
        const xcb_window_t* children = tree ? xcb_query_tree_children(tree.get()) : nullptr;
        for (int i = 0; i < count; ++i) {
            const xcb_window_t window = children[i];
            XcbReply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
                &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            XcbReply<xcb_get_property_reply_t> owner(
                xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                                       nullptr),
                &std::free);
            if (!owner || xcb_get_property_value_length(owner.get()) != 4 ||
                *static_cast<const uint32_t*>(xcb_get_property_value(owner.get())) != static_cast<uint32_t>(pid)) {
                continue;
            }
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = protocols;
            message.data.data32[0] = deleteWindow;
            message.data.data32[1] = XCB_CURRENT_TIME;
            for (int n = 0; n < times; ++n) {
                xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
            }
            sent = true;
        }
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
    return sent;
}

Match m(const char* role, const char* name, const char* action = nullptr) {
    return Match{role ? QString::fromUtf8(role) : QString(), name ? QString::fromUtf8(name) : QString(),
                 action ? QString::fromUtf8(action) : QString()};
}

// One run of the window: started afresh in `data`, brought to `moment`, closed.
enum class Moment { idle, starting, recording, saving, twice };

struct CloseCase {
    const char* name;
    Moment moment;
    int clips;  // how many clips the folder holds afterwards; -1: none or one (a start may not be done)
};

// Waits until Record is enabled (the preview runs) and presses it.
void pressRecord(const Tree& tree) {
    const Element record = tree.waitFor(QStringLiteral("Record"), m("push button", "Record", "Press"), 60000);
    const auto ready = poll<Element>(60000, [&]() -> std::optional<Element> {
        Element now = tree.read(record.path);
        return now.enabled ? std::optional<Element>(now) : std::nullopt;
    });
    if (!ready) throw Failure(QStringLiteral("Record never became enabled"));
    tree.doAction(*ready, QStringLiteral("Press"));
}

void close(QProcess& velvane, int times = 1) {
    if (!closeWindowsOf(velvane.processId(), times)) throw Failure(QStringLiteral("the window was not found to close"));
}

// From the setup screen to `moment` (not idle): Record pressed, and perhaps Stop.
void bringTo(const Tree& tree, Moment moment) {
    pressRecord(tree);
    if (moment == Moment::starting) return;
    tree.waitFor(QStringLiteral("recording"), m("label", "Recording"));
    QThread::msleep(2000);
    if (moment == Moment::saving) {
        tree.doAction(tree.waitFor(QStringLiteral("recording screen"), m(nullptr, nullptr, "Show Stop")),
                      QStringLiteral("Show Stop"));
        tree.doAction(tree.waitFor(QStringLiteral("Stop"), m("push button", "Stop", "Press")), QStringLiteral("Press"));
        QThread::msleep(500);  // saving: the finish is reported late (VELVANE_DEBUG_FINISH_DELAY_MS)
    }
}

QString runCase(const velvane::atspi::AccessibilityBus& a11y, const QString& binary, const CloseCase& c, QTextStream& out) {
    QTemporaryDir data;
    QProcess velvane;
    QProcessEnvironment environment = velvane::atspi::applicationEnvironment(data.path());
    // The saving moment lasts: the window hears of the (finished) save 4 s late.
    if (c.moment == Moment::saving) environment.insert(QStringLiteral("VELVANE_DEBUG_FINISH_DELAY_MS"), QStringLiteral("4000"));
    velvane.setProcessEnvironment(environment);
    velvane.setProcessChannelMode(QProcess::MergedChannels);
    velvane.start(binary, {});
    QString output;
    try {
        const auto service = a11y.applicationService(velvane.processId(), 60000);
        if (!service) throw Failure(QStringLiteral("the application never registered with AT-SPI"));
        const Tree tree(a11y.connection(), *service);
        if (c.moment == Moment::idle) {
            // Idle for the closing: Record pressed would start recording, so only wait for the preview.
            const Element record = tree.waitFor(QStringLiteral("Record"), m("push button", "Record", "Press"), 60000);
            if (!poll<bool>(60000, [&]() -> std::optional<bool> {
                    return tree.read(record.path).enabled ? std::optional<bool>(true) : std::nullopt;
                })) {
                throw Failure(QStringLiteral("Record never became enabled"));
            }
        } else {
            bringTo(tree, c.moment);
        }
        QElapsedTimer sinceClose;
        sinceClose.start();
        // Twice: the second request comes while the first one's save is under way.
        close(velvane, c.moment == Moment::twice ? 2 : 1);
        // The process ends of itself; the moment the save is announced is noted from its output.
        qint64 savedAt = -1;
        while (!velvane.waitForFinished(100)) {
            output += QString::fromLocal8Bit(velvane.readAll());
            if (savedAt < 0 && output.contains(QStringLiteral("the recording is saved; quitting"))) savedAt = sinceClose.elapsed();
            if (sinceClose.elapsed() > kEndBoundMs + (c.moment == Moment::saving ? 4000 : 0)) {
                throw Failure(QStringLiteral("still running %1 ms after the close").arg(sinceClose.elapsed()));
            }
        }
        output += QString::fromLocal8Bit(velvane.readAll());
        if (savedAt < 0 && output.contains(QStringLiteral("the recording is saved; quitting"))) savedAt = sinceClose.elapsed();
        const qint64 endedAt = sinceClose.elapsed();
        if (velvane.exitStatus() != QProcess::NormalExit || velvane.exitCode() != 0) {
            throw Failure(QStringLiteral("ended with status %1").arg(velvane.exitCode()));
        }
        if (output.contains(QStringLiteral("still being saved"))) throw Failure(QStringLiteral("claimed a save was still under way"));
        out << "  " << c.name << ": ended " << endedAt << " ms after the close"
            << (savedAt >= 0 ? QStringLiteral(", %1 ms after the save was announced").arg(endedAt - savedAt) : QString())
            << "\n";

        const QDir folder(data.path() + QStringLiteral("/velvane/Documents/Recordings"));
        const QStringList left = folder.entryList({QStringLiteral("*.partial.mov")}, QDir::Files);
        if (!left.isEmpty()) throw Failure(QStringLiteral("left in progress: ") + left.join(' '));
        const QFileInfoList clips = folder.entryInfoList({QStringLiteral("*.mov")}, QDir::Files);
        if (c.clips >= 0 ? clips.size() != c.clips : clips.size() > 1) {
            throw Failure(QStringLiteral("%1 clips saved").arg(clips.size()));
        }
        if (!clips.isEmpty() && savedAt < 0) throw Failure(QStringLiteral("a clip was saved but never announced"));
        for (const QFileInfo& clip : clips) {
            QProcess probe;
            probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                    QStringLiteral("format=duration"), QStringLiteral("-of"),
                                                    QStringLiteral("csv=p=0"), clip.filePath()});
            if (!probe.waitForFinished(60000) || probe.exitCode() != 0 || !probe.readAllStandardError().trimmed().isEmpty()) {
                throw Failure(QStringLiteral("the clip does not play: ") + clip.fileName());
            }
        }
    } catch (const Failure& failure) {
        velvane.kill();
        velvane.waitForFinished(5000);
        output += QString::fromLocal8Bit(velvane.readAll());
        return failure.what() + QStringLiteral("\napplication output:\n") + output;
    }
    return {};
}

// The window with a pipe named x.mov in its folder: the setup screen comes, and closing it ends it.
QString startWithPipe(const velvane::atspi::AccessibilityBus& a11y, const QString& binary) {
    QTemporaryDir data;
    const QString folder = data.path() + QStringLiteral("/velvane/Documents/Recordings");
    QDir().mkpath(folder);
    if (::mkfifo(QFile::encodeName(folder + QStringLiteral("/x.mov")).constData(), 0600) != 0) {
        return QStringLiteral("could not make the pipe");
    }
    QProcess velvane;
    velvane.setProcessEnvironment(velvane::atspi::applicationEnvironment(data.path()));
    velvane.setProcessChannelMode(QProcess::MergedChannels);
    velvane.start(binary, {});
    QString problem;
    try {
        const auto service = a11y.applicationService(velvane.processId(), 60000);
        if (!service) throw Failure(QStringLiteral("the application never registered with AT-SPI"));
        const Tree tree(a11y.connection(), *service);
        tree.waitFor(QStringLiteral("setup screen"), m("heading", "Velvane"), 60000);
        tree.waitFor(QStringLiteral("Record"), m("push button", "Record", "Press"), 60000);
        close(velvane);
        if (!velvane.waitForFinished(kEndBoundMs) || velvane.exitCode() != 0) throw Failure(QStringLiteral("did not end"));
    } catch (const Failure& failure) {
        problem = failure.what();
    }
    velvane.kill();
    velvane.waitForFinished(5000);
    return problem.isEmpty() ? problem : problem + QStringLiteral("\napplication output:\n") + QString::fromLocal8Bit(velvane.readAll());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc < 3) {
        out << "usage: window_close_test path/to/velvane path/to/Xvfb\n";
        return 2;
    }
    const velvane::atspi::PrivateDesktop desktop =
        velvane::atspi::startPrivateDesktop(QString::fromLocal8Bit(argv[2]), out, QStringLiteral("390x844"));
    if (desktop.exitCode != 0) return desktop.exitCode;
    const QString binary = QString::fromLocal8Bit(argv[1]);

    int failures = 0;
    const CloseCase cases[] = {
        {"idle", Moment::idle, 0},
        {"starting", Moment::starting, -1},
        {"recording", Moment::recording, 1},
        {"saving", Moment::saving, 1},
        {"twice in a row", Moment::twice, 1},
    };
    for (const CloseCase& c : cases) {
        const QString problem = runCase(*desktop.a11y, binary, c, out);
        if (!problem.isEmpty()) {
            out << "FAIL: closed while " << c.name << ": " << problem << "\n";
            ++failures;
        }
        out.flush();
    }
    const QString pipe = startWithPipe(*desktop.a11y, binary);
    if (!pipe.isEmpty()) {
        out << "FAIL: a pipe named x.mov in the folder: " << pipe << "\n";
        ++failures;
    } else {
        out << "  a pipe named x.mov in the folder: the setup screen came\n";
    }
    if (failures == 0) out << "PASS: every close ended the process with status 0, the clips saved\n";
    return failures == 0 ? 0 : 1;
}
