// A new user's first tap on Record, many times over: the real application is started afresh on a
// 720 × 1280 virtual display, the test waits until the accessible element "Record" is showing and
// enabled, clicks its centre with the real pointer (xdotool), and waits at most 15 s for the
// recording screen's "Recording". Then SIGTERM ends the window, which saves the clip. Every run must
// record; a run that does not is a miss, reported with the application's own trace (the
// "velvane.recording" logging category, switched on here) and what the recordings folder holds.
// A run whose tap did start a recording that the camera then stalled (no picture, the user told so)
// is reported as such: a fault of its own, and a failure of the loop as much as a lost tap.
//
//   dbus-run-session -- record_tap_loop path/to/velvane path/to/Xvfb [--runs N] [--keep-going] [--show-log] [--stacks]
//
// --keep-going counts every miss and stall instead of stopping at the first; --show-log prints the
// application's output after every run, not only after a miss; --stacks reads every thread's stack
// with gdb when the recording screen has not come 1.5 s after the click, and prints them with the
// miss (gdb stops the application while it reads, which its stall watch may then report).
// VELVANE_TEST_DISPLAY (":160") pins the display number; otherwise the server picks a free one. Exit code 77 (skipped) without the
// AT-SPI bus launcher, xdotool or a working virtual display.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>

#include <optional>

#include "tests/ui/atspi_support.h"

namespace {

using velvane::atspi::Element;
using velvane::atspi::Failure;
using velvane::atspi::Match;
using velvane::atspi::Tree;
using velvane::atspi::poll;

constexpr int kRecordingBoundMs = 15000;
// Far longer than a recording takes to start (a few hundred milliseconds): with --stacks, a run this
// late has its threads' stacks taken, while it is late.
constexpr int kSlowStartMs = 1500;

// Seconds since the machine started, as the application's log lines show them.
QString bootTime() {
    QElapsedTimer now;
    now.start();
    return QString::number(double(now.msecsSinceReference()) / 1000.0, 'f', 3);
}

struct Outcome {
    bool recorded = false;
    // No recording screen, but the tap did start a recording: the engine began writing the file and
    // the camera then delivered no picture (the user is told so). A fault of its own.
    bool cameraStalled = false;
    QString detail;  // why not, with the evidence
    qint64 enabledAfterMs = 0;
    qint64 recordingAfterMs = 0;
    QString log;  // the application's output
    QString stacks;  // the application's threads, when the recording screen was late
};

// Every thread's stack in process `pid`, read with gdb where it is installed.
QString threadStacks(qint64 pid) {
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty()) return QStringLiteral("(no gdb here to read the threads' stacks)\n");
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(gdb, {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"), QStringLiteral("-nx"),
                         QStringLiteral("-ex"), QStringLiteral("thread apply all bt 40")});
    if (!debugger.waitForFinished(60000)) {
        debugger.kill();
        debugger.waitForFinished(5000);
        return QStringLiteral("(gdb did not finish within 60 s)\n");
    }
    return QString::fromLocal8Bit(debugger.readAll());
}

QStringList folderContents(const QString& data) {
    return QDir(data + QStringLiteral("/velvane/Documents/Recordings")).entryList(QDir::Files, QDir::Name);
}

// Ends the window as a logout would; it saves a running recording first.
QString terminate(QProcess& velvane) {
    if (velvane.state() == QProcess::NotRunning) return QStringLiteral("the application had already exited");
    ::kill(static_cast<pid_t>(velvane.processId()), SIGTERM);
    if (!velvane.waitForFinished(45000)) {
        velvane.kill();
        velvane.waitForFinished(5000);
        return QStringLiteral("the window did not quit within 45 s of SIGTERM");
    }
    if (velvane.exitStatus() != QProcess::NormalExit || velvane.exitCode() != 0) {
        return QStringLiteral("the window did not end cleanly after SIGTERM (exit code %1)").arg(velvane.exitCode());
    }
    return {};
}

Outcome runOnce(const velvane::atspi::AccessibilityBus& a11y, const QString& program, bool takeStacks) {
    Outcome outcome;
    QTemporaryDir data;
    QProcess velvane;
    QProcessEnvironment environment = velvane::atspi::applicationEnvironment(data.path());
    // The caller's own rules, if any, come first.
    QString rules = environment.value(QStringLiteral("QT_LOGGING_RULES"));
    if (!rules.isEmpty()) rules += QLatin1Char(';');
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules + QStringLiteral("velvane.recording.debug=true"));
    // Seconds since the machine started (the monotonic clock), the same clock as this test's times.
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
                       QStringLiteral("[%{time boot}] %{if-category}%{category}: %{endif}%{message}"));
    velvane.setProcessEnvironment(environment);
    velvane.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    velvane.start(program, {});

    std::optional<Tree> tree;
    QString treeText;
    QByteArray log;  // the application's output so far
    try {
        const auto service = a11y.applicationService(velvane.processId(), 60000);
        if (!service) throw Failure(QStringLiteral("the application never registered with AT-SPI"));
        tree.emplace(a11y.connection(), *service);

        const Match recordButton{QStringLiteral("push button"), QStringLiteral("Record"), QStringLiteral("Press")};
        const Element record = tree->waitFor(QStringLiteral("Record"), recordButton, 60000);
        // Qt 6.4 reports every Qt Quick control as enabled over AT-SPI, disabled or not (its
        // accessible state leaves the item's `enabled` out), so whether Record can be pressed is
        // read from the application's own log as well: the last change it reported.
        const auto enabledInLog = [&] {
            velvane.waitForReadyRead(0);  // no event loop runs here: take in what has come
            log += velvane.readAll();
            return log.lastIndexOf("Record enabled true") > log.lastIndexOf("Record enabled false");
        };
        const auto ready = poll<Element>(60000, [&]() -> std::optional<Element> {
            Element now = tree->read(record.path);
            return now.enabled && now.showing && enabledInLog() ? std::optional<Element>(now) : std::nullopt;
        }, 50);
        if (!ready) throw Failure(QStringLiteral("Record never became showing and enabled"));
        outcome.enabledAfterMs = clock.elapsed();
        const QString enabledAt = bootTime();

        const QRect box = tree->extents(record.path);
        if (box.isEmpty()) throw Failure(QStringLiteral("Record has no place on the screen"));
        const QPoint centre = box.center();
        QProcess click;
        click.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()),
                                                QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
        if (!click.waitForFinished(10000) || click.exitCode() != 0) throw Failure(QStringLiteral("xdotool could not click"));
        const qint64 clicked = clock.elapsed();
        outcome.detail = QStringLiteral("Record seen enabled at %1, clicked at %2 (the log's clock)\n")
                             .arg(enabledAt, bootTime());

        const Match indicator{QStringLiteral("label"), QStringLiteral("Recording"), QString()};
        auto recording = poll<Element>(takeStacks ? kSlowStartMs : kRecordingBoundMs, [&]() { return tree->find(indicator); }, 50);
        if (!recording && takeStacks) {
            // Late already: what every thread of the application is doing now, while it is late.
            outcome.stacks = threadStacks(velvane.processId());
            recording = poll<Element>(kRecordingBoundMs - kSlowStartMs, [&]() { return tree->find(indicator); }, 50);
        }
        if (!recording) {
            treeText = tree->describe();
            throw Failure(QStringLiteral("no recording screen within %1 s of the click at (%2, %3) on Record at %4,%5 %6×%7")
                              .arg(kRecordingBoundMs / 1000)
                              .arg(centre.x())
                              .arg(centre.y())
                              .arg(box.x())
                              .arg(box.y())
                              .arg(box.width())
                              .arg(box.height()));
        }
        outcome.recordingAfterMs = clock.elapsed() - clicked;
        outcome.recorded = true;
    } catch (const Failure& failure) {
        outcome.detail = failure.what() + QLatin1Char('\n') + outcome.detail;
    }

    const QStringList before = folderContents(data.path());
    const QString ended = terminate(velvane);
    const QStringList after = folderContents(data.path());
    if (outcome.recorded) {
        // The recording that came up is kept as one finished clip.
        const bool oneClip = after.size() == 1 && after.constFirst().endsWith(QStringLiteral(".mov")) &&
                             !after.constFirst().endsWith(QStringLiteral(".partial.mov"));
        if (!ended.isEmpty() || !oneClip) {
            outcome.recorded = false;
            outcome.detail = QStringLiteral("recorded, but ending it went wrong: %1; the folder holds: %2\n")
                                 .arg(ended.isEmpty() ? QStringLiteral("clean exit") : ended, after.join(' '));
        }
    }
    outcome.log = QString::fromLocal8Bit(log + velvane.readAll());
    if (!outcome.recorded) {
        outcome.detail += QStringLiteral("recordings folder before SIGTERM: [%1], after: [%2]\n")
                              .arg(before.join(' '), after.join(' '));
        if (!ended.isEmpty()) outcome.detail += ended + QLatin1Char('\n');
        if (!treeText.isEmpty()) outcome.detail += QStringLiteral("tree:\n") + treeText;
        outcome.detail += QStringLiteral("application output:\n") + outcome.log;
        if (!outcome.stacks.isEmpty()) outcome.detail += QStringLiteral("threads, 1.5 s after the click:\n") + outcome.stacks;
        outcome.cameraStalled = outcome.log.contains(QStringLiteral("engine: start")) &&
                                outcome.log.contains(QStringLiteral(": writing ")) &&
                                outcome.log.contains(QStringLiteral("the camera stopped delivering"));
    }
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        out << "usage: record_tap_loop path/to/velvane path/to/Xvfb [--runs N] [--keep-going] [--show-log] [--stacks]\n";
        return 2;
    }
    const QString program = arguments.at(1);
    const QString server = arguments.at(2);
    int runs = 50;
    bool keepGoing = false;
    bool showLog = false;
    bool takeStacks = false;
    for (int i = 3; i < arguments.size(); ++i) {
        if (arguments.at(i) == QStringLiteral("--runs") && i + 1 < arguments.size()) {
            runs = arguments.at(++i).toInt();
        } else if (arguments.at(i) == QStringLiteral("--keep-going")) {
            keepGoing = true;
        } else if (arguments.at(i) == QStringLiteral("--show-log")) {
            showLog = true;
        } else if (arguments.at(i) == QStringLiteral("--stacks")) {
            takeStacks = true;
        } else {
            out << "unknown argument " << arguments.at(i) << "\n";
            return 2;
        }
    }
    if (runs < 1) {
        out << "--runs wants a positive count\n";
        return 2;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        out << "skipped: no xdotool\n";
        return 77;
    }
    const velvane::atspi::PrivateDesktop desktop =
        velvane::atspi::startPrivateDesktop(server, out, QStringLiteral("720x1280"));
    if (desktop.exitCode != 0) return desktop.exitCode;
    const velvane::atspi::AccessibilityBus& a11y = *desktop.a11y;

    int misses = 0;
    int stalls = 0;
    int done = 0;
    qint64 slowestStart = 0;
    for (int run = 1; run <= runs; ++run) {
        const Outcome outcome = runOnce(a11y, program, takeStacks);
        ++done;
        if (outcome.recorded) {
            slowestStart = std::max(slowestStart, outcome.recordingAfterMs);
            out << "run " << run << ": recorded (Record enabled after " << outcome.enabledAfterMs
                << " ms, recording screen " << outcome.recordingAfterMs << " ms after the click)\n";
            if (showLog) out << outcome.detail << outcome.log << "\n";
            out.flush();
            continue;
        }
        if (outcome.cameraStalled) {
            ++stalls;
            out << "run " << run << ": CAMERA STALLED (the tap started a recording; no picture came)\n"
                << outcome.detail << "\n";
            out.flush();
            if (!keepGoing) break;
            continue;
        }
        ++misses;
        out << "run " << run << ": MISS\n" << outcome.detail << "\n";
        out.flush();
        if (!keepGoing) break;
    }
    out << done << " runs, " << misses << " taps lost, " << stalls
        << " started recordings stalled by the camera; slowest click-to-recording " << slowestStart << " ms\n";
    if (misses > 0 || stalls > 0) {
        out << "FAIL\nvirtual display log:\n" << desktop.display->log();
        return 1;
    }
    out << "PASS\n";
    return 0;
}
