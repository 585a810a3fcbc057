// The backlight and the sleep inhibitor against logind as python3-dbusmock plays it, on a private
// bus: what reaches the backlight's brightness file and which locks logind holds. Skipped where
// dbus-daemon or python3-dbusmock is missing.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "platform/qt/logind_backlight.h"
#include "platform/qt/logind_inhibitor.h"
#include "tests/support/mock_logind.h"

namespace velvane::platform::qt {
namespace {

using velvane::testing::Inhibitor;
using velvane::testing::MockLogind;

// Runs the event loop until `done` holds or five seconds pass (a bound for a stuck bus; the loop
// wakes on every event).
template <class Predicate>
bool waitFor(Predicate done) {
    QDeadlineTimer deadline(5000);
    // `done` is tested before the deadline, so a condition that already holds returns true without
    // running the loop, even with the time used up. It is asked again after each pass because a
    // brightness file written by another process need not raise a Qt event here.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// A folder of backlights as /sys/class/backlight shows them, and a runtime folder for the memory.
class Backlights {
public:
    // Lays out class/<name> with the files type, max_brightness and brightness. With the default
    // maximum of 1000, a found level such as 700 cannot be mistaken for the dimmed level 1 that
    // the tests wait for.
    void add(const QString& name, const QString& type, int level, int max = 1000) const {
        QDir(dir_.path()).mkpath(name);
        write(name + QStringLiteral("/type"), type);
        write(name + QStringLiteral("/max_brightness"), QString::number(max));
        set(name, level);
    }
    void set(const QString& name, int level) const { write(name + QStringLiteral("/brightness"), QString::number(level)); }
    // Gives -1 when there is no brightness file, which keeps a missing backlight apart from one at
    // level 0. The file holds a line such as "700\n", so the text is trimmed before it is
    // converted.
    [[nodiscard]] int level(const QString& name) const {
        QFile file(folder() + QLatin1Char('/') + name + QStringLiteral("/brightness"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : -1;
    }
    [[nodiscard]] QString folder() const { return dir_.path() + QStringLiteral("/class"); }
    // Hands out the path without creating run/velvane; add() and write() make no folder of that
    // name, so a test that finds the memory there also shows that its folders were made along the
    // way.
    [[nodiscard]] QString memory() const { return dir_.path() + QStringLiteral("/run/velvane/backlight"); }
    // A missing or unreadable memory yields an empty object, whose "found" then reads as 0.
    // Expecting 700 from it therefore also proves that the file was there.
    [[nodiscard]] QJsonObject remembered() const {
        QFile file(memory());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

private:
    void write(const QString& relative, const QString& text) const {
        // QFile creates no folders, so the backlight's own folder has to exist before the file is
        // opened. The first section of "panel/type" is "panel", which makes class/panel.
        QDir(dir_.path()).mkpath(QStringLiteral("class/") + relative.section(QLatin1Char('/'), 0, 0));
        QFile file(folder() + QLatin1Char('/') + relative);
        // The helpers return nothing, so a file that cannot be written is reported by an
        // exception, which GoogleTest turns into a failure of the running test rather than a
        // puzzling level later on.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("backlight file");
        file.write(text.toUtf8() + '\n');
    }

    QTemporaryDir dir_;
};

// Importing the module in a real interpreter checks Python and dbusmock in one go: the exit code
// is 0 on success, and QProcess::execute gives a negative number if python3 cannot be started at
// all, so that case skips too.
bool dbusmockInstalled() {
    return QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbusmock")}) == 0;
}

class LogindTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dbusmockInstalled()) GTEST_SKIP() << "python3-dbusmock is not installed";
    }

    // logind on a bus of its own, and a connection to it as the services make theirs.
    void startLogind(MockLogind::Brightness brightness = MockLogind::Brightness::writes) {
        // An ASSERT in here leaves this function alone, not the test that called it. Callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE, since going on after a failure would have
        // backlight() dereference a null bus_.
        logind_ = std::make_unique<MockLogind>(lights.folder(), brightness);
        ASSERT_TRUE(logind_->available()) << "the logind stand-in did not start";
        bus_ = std::make_unique<QDBusConnection>(logind_->connect(QStringLiteral("velvane-test-system")));
    }
    std::unique_ptr<LogindBacklight> backlight() {
        return std::make_unique<LogindBacklight>(*bus_, lights.folder(), lights.memory());
    }
    // Every call made before on the connection has been answered.
    void roundTrip() { (void)logind_->inhibitors(); }

    // Members are destroyed in reverse order: the connection first, then logind, and the temporary
    // folder last, so the files are still there while the other two shut down.
    Backlights lights;
    std::unique_ptr<MockLogind> logind_;
    std::unique_ptr<QDBusConnection> bus_;
};

// MARK: the backlight

TEST_F(LogindTest, BlackScreenDimsRevealRestoresHideDimsAgain) {
    lights.add(QStringLiteral("panel"), QStringLiteral("raw"), 700);
    ASSERT_NO_FATAL_FAILURE(startLogind());
    auto light = backlight();

    light->setDimmed(true);
    ASSERT_TRUE(waitFor([&] { return lights.level(QStringLiteral("panel")) == 1; })) << "the lowest level above zero";
    EXPECT_EQ(lights.remembered().value(QStringLiteral("found")).toInt(), 700);
    EXPECT_EQ(lights.remembered().value(QStringLiteral("pid")).toInteger(), QCoreApplication::applicationPid());

    QElapsedTimer reveal;
    reveal.start();
    light->setDimmed(false);
    ASSERT_TRUE(waitFor([&] { return lights.level(QStringLiteral("panel")) == 700; }));
    EXPECT_LT(reveal.elapsed(), 300) << "Stop must be seen at once";
    EXPECT_FALSE(QFile::exists(lights.memory()));

    light->setDimmed(true);
    ASSERT_TRUE(waitFor([&] { return lights.level(QStringLiteral("panel")) == 1; }));
    light.reset();  // the window goes: the level comes back before it is gone
    // There is no waitFor here on purpose: the level is read straight after the destructor, so the
    // destructor must not return until the restored level has reached the file.
    EXPECT_EQ(lights.level(QStringLiteral("panel")), 700);
    EXPECT_FALSE(QFile::exists(lights.memory()));
}

TEST_F(LogindTest, QuickRevealAfterTheDimStillRestores) {
    lights.add(QStringLiteral("panel"), QStringLiteral("raw"), 420);
    ASSERT_NO_FATAL_FAILURE(startLogind());
    auto light = backlight();

    light->setDimmed(true);
    light->setDimmed(false);  // before logind has answered the dim
    ASSERT_TRUE(waitFor([&] { return !light->dimmed(); }));
    // dimmed() turning false says what the service wants, not what is in the file. The round trip
    // lets the calls sent earlier be answered before the level is read.
    roundTrip();
    EXPECT_EQ(lights.level(QStringLiteral("panel")), 420);
}

TEST_F(LogindTest, LevelChangedBySomeoneElseIsLeftAlone) {
    lights.add(QStringLiteral("panel"), QStringLiteral("raw"), 700);
    ASSERT_NO_FATAL_FAILURE(startLogind());
    auto light = backlight();
    light->setDimmed(true);
    ASSERT_TRUE(waitFor([&] { return lights.level(QStringLiteral("panel")) == 1; }));

    // The file can show 1 before logind's answer has come back to the service. Waiting until it is
    // no longer busy makes sure that the busy() check after the reveal speaks of the reveal and
    // not of a leftover dim.
    ASSERT_TRUE(waitFor([&] { return !light->busy(); }));
    lights.set(QStringLiteral("panel"), 300);  // the user's brightness keys
    light->setDimmed(false);
    EXPECT_FALSE(light->dimmed());
    EXPECT_FALSE(light->busy()) << "nothing to send";
    roundTrip();
    EXPECT_EQ(lights.level(QStringLiteral("panel")), 300);
    light.reset();
    EXPECT_EQ(lights.level(QStringLiteral("panel")), 300);
    EXPECT_FALSE(QFile::exists(lights.memory()));
}

struct ChoiceCase {
    const char* name;
    std::vector<std::pair<QString, QString>> backlights;  // name, type
    QString chosen;
};

class BacklightChoiceTest : public LogindTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(BacklightChoiceTest, AsDesktopsChoose) {
    for (const auto& [name, type] : GetParam().backlights) lights.add(name, type, 500);
    ASSERT_NO_FATAL_FAILURE(startLogind());
    auto light = backlight();
    light->setDimmed(true);
    ASSERT_TRUE(waitFor([&] { return lights.level(GetParam().chosen) == 1; }));
    for (const auto& [name, type] : GetParam().backlights) {
        if (name != GetParam().chosen) {
            EXPECT_EQ(lights.level(name), 500) << name.toStdString();
        }
    }
}

// The names sort against the expected choice: a_raw comes first but loses to b_platform, and both
// lose to c_firmware. Picking the first folder by name would fail the first two cases, so the type
// must decide.
INSTANTIATE_TEST_SUITE_P(
    Types, BacklightChoiceTest,
    ::testing::Values(ChoiceCase{"Firmware", {{"a_raw", "raw"}, {"b_platform", "platform"}, {"c_firmware", "firmware"}}, "c_firmware"},
                      ChoiceCase{"Platform", {{"a_raw", "raw"}, {"b_platform", "platform"}}, "b_platform"},
                      ChoiceCase{"Raw", {{"intel_backlight", "raw"}}, "intel_backlight"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& param) { return std::string(param.param.name); });

// Where the screen cannot be dimmed, nothing changes and nothing is left behind.
enum class Missing { backlightFolder, logind, permission };

class NoDimmingTest : public LogindTest, public ::testing::WithParamInterface<Missing> {};

TEST_P(NoDimmingTest, NothingHappens) {
    if (GetParam() != Missing::backlightFolder) lights.add(QStringLiteral("panel"), QStringLiteral("raw"), 700);
    ASSERT_NO_FATAL_FAILURE(startLogind(GetParam() == Missing::permission ? MockLogind::Brightness::refuses : MockLogind::Brightness::writes));
    // logind goes after the connection was made but before the service is built, so the service
    // gets a bus connection that is there with nobody behind it to answer.
    if (GetParam() == Missing::logind) logind_->stop();
    auto light = backlight();

    light->setDimmed(true);
    // Dimming may count as on until the refusal arrives, so the test waits for it to fall back
    // rather than checking at once. The level below is -1 without a backlight, meaning that no
    // brightness file was created either.
    ASSERT_TRUE(waitFor([&] { return !light->dimmed(); }));
    EXPECT_EQ(lights.level(QStringLiteral("panel")), GetParam() == Missing::backlightFolder ? -1 : 700);
    EXPECT_FALSE(QFile::exists(lights.memory()));
    light->setDimmed(false);
    light->setDimmed(true);  // asked again: tried again, and again nothing
    ASSERT_TRUE(waitFor([&] { return !light->dimmed(); }));
    light.reset();
    EXPECT_EQ(lights.level(QStringLiteral("panel")), GetParam() == Missing::backlightFolder ? -1 : 700);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoDimmingTest,
                         ::testing::Values(Missing::backlightFolder, Missing::logind, Missing::permission),
                         [](const ::testing::TestParamInfo<Missing>& param) {
                             return param.param == Missing::backlightFolder ? std::string("NoBacklight")
                                    : param.param == Missing::logind        ? std::string("NoLogind")
                                                                            : std::string("Refused");
                         });

// A run killed while dimmed leaves the level it found in the memory; the next start brings it back
// (but not while the run that dimmed is still alive: that one restores it itself).
TEST_F(LogindTest, KilledWhileDimmedTheNextStartRestores) {
    lights.add(QStringLiteral("panel"), QStringLiteral("firmware"), 640);
    ASSERT_NO_FATAL_FAILURE(startLogind());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELVANE_TEST_DIM_BUS"), logind_->address());
    env.insert(QStringLiteral("VELVANE_TEST_DIM_FOLDER"), lights.folder());
    env.insert(QStringLiteral("VELVANE_TEST_DIM_MEMORY"), lights.memory());
    child.setProcessEnvironment(env);
    // Runs this same test program again; main() sees the flag and goes to dimAndWait() instead of
    // the tests. A separate process is needed because the restore depends on the pid in the memory
    // belonging to a run that is dead.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--dim-and-wait")});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return lights.level(QStringLiteral("panel")) == 1 && QFile::exists(lights.memory()); }));

    backlight().reset();  // a second start while the first still runs
    roundTrip();
    EXPECT_EQ(lights.level(QStringLiteral("panel")), 1);
    EXPECT_TRUE(QFile::exists(lights.memory()));

    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // Waiting also reaps the killed child. Until then its pid would still belong to a zombie
    // process and could pass for a living run when the next service looks at the memory.
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(lights.level(QStringLiteral("panel")), 1) << "a killed run restores nothing itself";

    // No setDimmed() follows: building the service is enough to bring back 640. The write goes
    // through logind, hence the wait.
    auto light = backlight();
    ASSERT_TRUE(waitFor([&] { return lights.level(QStringLiteral("panel")) == 640; }));
    EXPECT_FALSE(QFile::exists(lights.memory()));
}

// MARK: the sleep inhibitor

TEST_F(LogindTest, SleepInhibitorHoldsABlockLockWhileInhibited) {
    ASSERT_NO_FATAL_FAILURE(startLogind());
    LogindSleepInhibitor sleep(*bus_);
    EXPECT_TRUE(logind_->inhibitors().empty());

    sleep.setSleepInhibited(true);
    ASSERT_TRUE(waitFor([&] { return sleep.holds(); }));
    const std::vector<Inhibitor> held = logind_->inhibitors();
    EXPECT_EQ(held, (std::vector<Inhibitor>{{"sleep", "Velvane", "Recording video", "block"}}));

    sleep.setSleepInhibited(false);
    // logind drops a lock once the file descriptor it handed out is closed, and it notices that in
    // its own time, so the empty list is waited for and not expected at once.
    EXPECT_TRUE(waitFor([&] { return logind_->inhibitors().empty(); }));
}

// The child of KilledWhileDimmedTheNextStartRestores: dims, then waits to be killed.
int dimAndWait() {
    const QDBusConnection bus =
        QDBusConnection::connectToBus(qEnvironmentVariable("VELVANE_TEST_DIM_BUS"), QStringLiteral("velvane-test-child"));
    LogindBacklight light(bus, qEnvironmentVariable("VELVANE_TEST_DIM_FOLDER"), qEnvironmentVariable("VELVANE_TEST_DIM_MEMORY"));
    light.setDimmed(true);
    // The bound keeps the child from staying behind for good if the parent test fails before it
    // reaches the kill.
    QDeadlineTimer deadline(30000);  // killed long before
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1000);
    return 0;
}

}  // namespace
}  // namespace velvane::platform::qt

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The flag is handled before GoogleTest starts, so the child runs no tests, yet after the
    // application object exists, which the event loop in dimAndWait() needs.
    if (argc > 1 && std::string(argv[1]) == "--dim-and-wait") return velvane::platform::qt::dimAndWait();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
