// The window's way with the backlight and the sleep lock, as a user meets it: the real application
// (its window under the test's virtual display, the virtual camera) records with logind played by
// python3-dbusmock on a private system bus, and is ended by SIGTERM or killed outright.
//
//   window_backlight_test                 the tests
//   window_backlight_test --app [record]  the application, recording as soon as it can (the child)

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "state/recorder_state.h"
#include "tests/support/mock_logind.h"
#include "ui/app/velvane_app.h"

namespace {

using velvane::testing::Inhibitor;
using velvane::testing::MockLogind;

// The lock is looked for with these four values together, so a change to the application's reason
// text or mode makes holdsSleepLock() false even while some lock is held.
const Inhibitor kSleepLock{"sleep", "Velvane", "Recording video", "block"};

// Each test gets its own temporary home with a made-up panel, and the child learns of it through
// its environment alone. The test then judges the child from outside, by the brightness file, the
// remembered level and the inhibitors the mock lists.
class WindowBacklightTest : public ::testing::Test {
protected:
    // A skip or a failed assertion returns from here early, which may leave logind_ null. TearDown
    // copes because it looks only at apps_, still empty then.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no display";
        if (QProcess::execute("/usr/bin/python3", {"-c", "import dbusmock"}) != 0) GTEST_SKIP() << "python3-dbusmock is missing";
        ASSERT_TRUE(home_.isValid());
        QDir(home_.path()).mkpath("backlight/panel");
        QDir(home_.path()).mkpath("run");
        write("backlight/panel/type", "raw");
        write("backlight/panel/max_brightness", "1000");
        write("backlight/panel/brightness", "600");
        logind_ = std::make_unique<MockLogind>(home_.filePath("backlight"));
        ASSERT_TRUE(logind_->available());
    }
    // Also runs after an assertion has ended the test halfway, so a child that is still recording
    // does not outlive its temporary home.
    void TearDown() override {
        for (auto& app : apps_) {
            if (app->state() != QProcess::NotRunning) {
                app->kill();
                app->waitForFinished(5000);
            }
        }
    }

    // A failed ASSERT leaves only this helper: the test is marked as failed, but SetUp goes on.
    void write(const QString& relative, const QByteArray& text) const {
        QFile file(home_.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text + '\n');
    }
    // Gives -1 for a file that cannot be opened and 0 for text that is no number, such as an empty
    // file. Neither equals the 1 or 600 the tests wait for, so a poll simply tries again.
    [[nodiscard]] int level() const {
        QFile file(home_.filePath("backlight/panel/brightness"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : -1;
    }
    [[nodiscard]] bool holdsSleepLock() const {
        const auto held = logind_->inhibitors();
        return std::find(held.begin(), held.end(), kSleepLock) != held.end();
    }
    [[nodiscard]] bool remembers() const { return QFile::exists(home_.filePath("run/velvane/backlight")); }

    // The reference stays valid across a second launch: the vector may move its pointers when it
    // grows, but not the processes they own.
    QProcess& launch(bool record) {
        auto app = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", logind_->address());
        // Leads nowhere, so the child cannot reach the session bus of whoever runs the tests.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velvane-test-bus");
        env.insert("VELVANE_BACKLIGHT_DIR", home_.filePath("backlight"));
        // Both launches of one test share this directory, which is how the second finds the level
        // the first left in run/velvane/backlight.
        env.insert("XDG_RUNTIME_DIR", home_.filePath("run"));
        env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        env.insert("XDG_DATA_HOME", home_.filePath("data"));
        env.insert("VELVANE_CAMERA", "virtual");
        app->setProcessEnvironment(env);
        app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{"--app"};
        if (record) args << "record";
        app->start(QCoreApplication::applicationFilePath(), args);
        // EXPECT, since ASSERT needs a function that returns void.
        EXPECT_TRUE(app->waitForStarted(10000));
        apps_.push_back(std::move(app));
        return *apps_.back();
    }

    QTemporaryDir home_;
    std::unique_ptr<MockLogind> logind_;
    // Declared last and so destroyed first, before the bus and the directory the processes use.
    std::vector<std::unique_ptr<QProcess>> apps_;
};

// Polls what another process does, every 20 ms, for at most `ms`.
template <class Predicate>
bool within(int ms, Predicate done) {
    // The condition is checked before the deadline, so it gets at least one try even with `ms` at
    // 0.
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

TEST_F(WindowBacklightTest, SigtermRestoresTheBacklightAndReleasesTheSleepLock) {
    QProcess& app = launch(true);
    ASSERT_TRUE(within(60000, [&] { return level() == 1; })) << "the black screen dims (the option is on by default)";
    // Asked once, without waiting: the lock and the remembered level must already be there when
    // the screen is seen dimmed.
    EXPECT_TRUE(holdsSleepLock());
    EXPECT_TRUE(remembers());

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(30000));
    // QProcess reports death by an unhandled signal as CrashExit, so this shows that the
    // application caught SIGTERM and shut down by itself.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(level(), 600);
    EXPECT_FALSE(remembers());
    EXPECT_TRUE(MockLogind::waitFor([&] { return !holdsSleepLock(); }));
}

// SIGKILL cannot be caught, so nothing is restored at the end of the first run. Only the file in
// the runtime directory carries the 600 over to the next one.
TEST_F(WindowBacklightTest, KilledWhileDimmedTheNextStartRestores) {
    QProcess& app = launch(true);
    ASSERT_TRUE(within(60000, [&] { return level() == 1 && remembers(); }));

    ::kill(static_cast<pid_t>(app.processId()), SIGKILL);
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(level(), 1);

    // Started without recording, so the level can come back only through the start itself, not
    // through the end of a recording.
    QProcess& next = launch(false);
    EXPECT_TRUE(within(30000, [&] { return level() == 600; })) << "the next start brings the level back";
    EXPECT_FALSE(remembers());
    EXPECT_FALSE(holdsSleepLock()) << "not recording: the phone may sleep";
    ::kill(static_cast<pid_t>(next.processId()), SIGTERM);
    EXPECT_TRUE(next.waitForFinished(30000));
}

// The child: the application, recording once the preview is ready when asked to.
int runApp(bool record) {
    using velvane::state::RecorderState;
    // A writable array, as argv is not const. The application gets just this name and does not see
    // the child's own `--app record`.
    char name[] = "velvane";
    char* argv[] = {name, nullptr};
    return velvane::ui::runApplication(1, argv, [record](QQmlApplicationEngine&, RecorderState& recorder) {
        if (!record) return;
        // Shared by the copies of the lambda, because it must outlive this callback.
        auto started = std::make_shared<bool>(false);
        const auto tryRecording = [&recorder, started] {
            // Waits for the event loop, so the conditions are read after the signal's other
            // handlers have run. Several signals may queue several tries, and `started` lets only
            // the first success record.
            QTimer::singleShot(0, &recorder, [&recorder, started] {
                if (*started || !recorder.previewReady() || recorder.configuring()) return;
                if (recorder.phase() != RecorderState::Phase::Ready) return;
                *started = true;
                recorder.record();
            });
        };
        // Either condition may be the last to come true, so both signals lead to a try.
        QObject::connect(&recorder, &RecorderState::previewReadyChanged, &recorder, tryRecording);
        QObject::connect(&recorder, &RecorderState::configuringChanged, &recorder, tryRecording);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Decided before the QCoreApplication below exists, as a process can have only one application
    // object at a time.
    if (argc > 1 && std::string(argv[1]) == "--app") return runApp(argc > 2 && std::string(argv[2]) == "record");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
