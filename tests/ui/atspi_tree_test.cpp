// The screens as assistive technology sees them over AT-SPI. Runs inside a private session bus (see
// CMakeLists.txt) and starts its own virtual X display, the accessibility bus and the real
// application with the virtual camera; reads the accessible tree, and records through the elements'
// own accessible actions: Record, the recording screen's "Show Stop", Stop.
//
//   dbus-run-session -- atspi_tree_test path/to/velvane path/to/Xvfb
//
// Exit code 77 (skipped) when the AT-SPI bus launcher is missing, or when this machine cannot give
// a plain X client a working virtual display (the server's own log is printed then).

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <csignal>

#include <optional>

#include "tests/ui/atspi_support.h"

namespace {

using velvane::atspi::Element;
using velvane::atspi::Failure;
using velvane::atspi::Match;
using velvane::atspi::Tree;
using velvane::atspi::poll;

void scenario(const Tree& tree) {
    auto m = [](const char* role, const char* name, const char* action = nullptr) {
        return Match{role ? QString::fromUtf8(role) : QString(), name ? QString::fromUtf8(name) : QString(),
                     action ? QString::fromUtf8(action) : QString()};
    };

    // The setup screen: a header, labelled buttons, the switch; no Stop.
    tree.waitFor(QStringLiteral("title"), m("heading", "Velvane"));
    tree.waitFor(QStringLiteral("Recordings"), m("push button", "Recordings", "Press"));
    tree.waitFor(QStringLiteral("Privacy & Support"), m("push button", "Privacy & Support", "Press"));
    tree.waitFor(QStringLiteral("microphone"), m("check box", "Microphone", "Toggle"));
    Element record = tree.waitFor(QStringLiteral("Record"), m("push button", "Record", "Press"));
    tree.expectAbsent(QStringLiteral("no Stop on the setup screen"), m(nullptr, "Stop"));

    // Record through the button's own action once the preview runs (it is enabled then).
    const auto ready = poll<Element>(60000, [&]() -> std::optional<Element> {
        Element now = tree.read(record.path);
        return now.enabled ? std::optional<Element>(now) : std::nullopt;
    });
    if (!ready) throw Failure(QStringLiteral("Record never became enabled"));
    tree.doAction(*ready, QStringLiteral("Press"));

    // Recording: the indicator and the screen's action; nothing of the setup screen, no hidden Stop.
    tree.waitFor(QStringLiteral("indicator"), m("label", "Recording"));
    const Element surface = tree.waitFor(QStringLiteral("recording screen"), m(nullptr, nullptr, "Show Stop"));
    tree.expectAbsent(QStringLiteral("setup screen hidden"), m(nullptr, "Record"));
    tree.expectAbsent(QStringLiteral("setup screen hidden"), m("heading", "Velvane"));
    tree.expectAbsent(QStringLiteral("hidden Stop"), m(nullptr, "Stop"));

    tree.doAction(surface, QStringLiteral("Show Stop"));
    const Element stop = tree.waitFor(QStringLiteral("Stop shown"), m("push button", "Stop", "Press"));
    tree.waitFor(QStringLiteral("action renamed"), m(nullptr, nullptr, "Hide Stop"));

    // Stop: saved; the setup screen is back with its status line.
    tree.doAction(stop, QStringLiteral("Press"));
    tree.waitFor(QStringLiteral("setup screen back"), m("push button", "Record"));
    tree.waitFor(QStringLiteral("status line"), m(nullptr, "Recording saved."));
    tree.expectAbsent(QStringLiteral("recording screen gone"), m(nullptr, nullptr, "Hide Stop"));
}

// SIGTERM (what a logout or a shutdown sends) to the window while it records: the recording is
// stopped and saved as Stop does, and the window quits. One more finished clip, nothing in progress.
void terminateWhileRecording(const Tree& tree, QProcess& velvane, const QString& data) {
    const Match recordButton{QStringLiteral("push button"), QStringLiteral("Record"), QStringLiteral("Press")};
    const Element record = tree.waitFor(QStringLiteral("Record again"), recordButton);
    const auto ready = poll<Element>(60000, [&]() -> std::optional<Element> {
        Element now = tree.read(record.path);
        return now.enabled ? std::optional<Element>(now) : std::nullopt;
    });
    if (!ready) throw Failure(QStringLiteral("Record never became enabled again"));
    tree.doAction(*ready, QStringLiteral("Press"));
    tree.waitFor(QStringLiteral("recording again"), Match{QStringLiteral("label"), QStringLiteral("Recording"), QString()});
    QThread::msleep(2500);

    ::kill(static_cast<pid_t>(velvane.processId()), SIGTERM);
    if (!velvane.waitForFinished(45000)) throw Failure(QStringLiteral("the window did not quit within 45 s of SIGTERM"));
    if (velvane.exitStatus() != QProcess::NormalExit || velvane.exitCode() != 0) {
        throw Failure(QStringLiteral("the window did not end cleanly after SIGTERM (exit code %1)").arg(velvane.exitCode()));
    }
    const QDir folder(data + QStringLiteral("/velvane/Documents/Recordings"));
    const QStringList left = folder.entryList({QStringLiteral("*.partial.mov")}, QDir::Files);
    if (!left.isEmpty()) throw Failure(QStringLiteral("a recording was left in progress: ") + left.join(' '));
    const QFileInfoList clips = folder.entryInfoList({QStringLiteral("*.mov")}, QDir::Files, QDir::Time);
    if (clips.size() != 2) throw Failure(QStringLiteral("expected two clips, found %1").arg(clips.size()));
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                            QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                            QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
                                            QStringLiteral("-of"), QStringLiteral("csv=p=0"), clips.constFirst().filePath()});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) throw Failure(QStringLiteral("ffprobe could not read the clip"));
    const QString complaints = QString::fromUtf8(probe.readAllStandardError()).trimmed();
    // "170," and an empty line for the side data (the rotation).
    const int frames = QString::fromUtf8(probe.readAllStandardOutput()).section(',', 0, 0).trimmed().toInt();
    if (!complaints.isEmpty() || frames < 30) {
        throw Failure(QStringLiteral("the clip saved on SIGTERM does not play: %1 frames; %2").arg(frames).arg(complaints));
    }
}

// Without any camera (real cameras only, none on this machine) Record stays disabled, and assistive
// technology hears so: Qt Quick 6.4 on its own reports every button as enabled.
void recordDisabledWithoutCamera(const velvane::atspi::AccessibilityBus& a11y, const QString& binary) {
    QTemporaryDir data;
    QTemporaryDir runtime;  // no PipeWire daemon to list cameras
    QProcessEnvironment environment = velvane::atspi::applicationEnvironment(data.path());
    environment.insert(QStringLiteral("VELVANE_CAMERA"), QStringLiteral("system"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess velvane;
    velvane.setProcessEnvironment(environment);
    velvane.setProcessChannelMode(QProcess::MergedChannels);
    velvane.start(binary, {});
    QString problem;
    try {
        const auto service = a11y.applicationService(velvane.processId(), 60000);
        if (!service) throw Failure(QStringLiteral("the application without a camera never registered with AT-SPI"));
        const Tree tree(a11y.connection(), *service);
        const Element record = tree.waitFor(QStringLiteral("Record without a camera"),
                                            Match{QStringLiteral("push button"), QStringLiteral("Record"), QString()});
        // Whatever the camera search does meanwhile, Record never becomes usable.
        for (int read = 0; read < 10; ++read) {
            if (tree.read(record.path).enabled) throw Failure(QStringLiteral("Record is reported enabled without a camera"));
            QThread::msleep(300);
        }
        const Element recordings = tree.waitFor(QStringLiteral("Recordings without a camera"),
                                                Match{QStringLiteral("push button"), QStringLiteral("Recordings"), QString()});
        // The search over, the rest of the screen is usable, and heard so.
        if (!poll<bool>(30000, [&]() -> std::optional<bool> {
                return tree.read(recordings.path).enabled ? std::optional<bool>(true) : std::nullopt;
            })) {
            throw Failure(QStringLiteral("Recordings is never reported enabled"));
        }
        if (tree.read(record.path).enabled) throw Failure(QStringLiteral("Record is reported enabled without a camera"));
    } catch (const Failure& failure) {
        problem = failure.what();
    }
    velvane.terminate();
    if (!velvane.waitForFinished(10000)) velvane.kill();
    if (!problem.isEmpty()) throw Failure(problem + QStringLiteral("\napplication output:\n") + velvane.readAll());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc < 3) {
        out << "usage: atspi_tree_test path/to/velvane path/to/Xvfb\n";
        return 2;
    }
    const velvane::atspi::PrivateDesktop desktop =
        velvane::atspi::startPrivateDesktop(QString::fromLocal8Bit(argv[2]), out, QStringLiteral("390x844"));
    if (desktop.exitCode != 0) return desktop.exitCode;
    const velvane::atspi::AccessibilityBus& a11y = *desktop.a11y;

    QTemporaryDir data;
    QProcess velvane;
    velvane.setProcessEnvironment(velvane::atspi::applicationEnvironment(data.path()));
    velvane.setProcessChannelMode(QProcess::MergedChannels);
    velvane.start(QString::fromLocal8Bit(argv[1]), {});

    int result = 0;
    std::optional<Tree> tree;
    try {
        const auto service = a11y.applicationService(velvane.processId(), 60000);
        if (!service) throw Failure(QStringLiteral("the application never registered with AT-SPI"));
        tree.emplace(a11y.connection(), *service);
        scenario(*tree);
        terminateWhileRecording(*tree, velvane, data.path());
        recordDisabledWithoutCamera(a11y, QString::fromLocal8Bit(argv[1]));
        out << "PASS: the accessible tree follows the screens, buttons say when they are disabled, and SIGTERM saves the "
               "recording\n";
    } catch (const Failure& failure) {
        out << "FAIL: " << failure.what() << "\n";
        if (tree) out << "tree:\n" << tree->describe();
        result = 1;
    }
    velvane.terminate();
    if (!velvane.waitForFinished(10000)) velvane.kill();
    if (result != 0) {
        out << "application output:\n" << velvane.readAll();
        out << "virtual display log:\n" << desktop.display->log();
    }
    return result;
}
