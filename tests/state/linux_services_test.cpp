// The real Linux services, where they can be checked deterministically: the device checks behind
// the permissions, the application-state rule, the idle timer and background tasks without a bus,
// and the D-Bus conversations (screen saver, logind, camera portal) against stand-ins on a private
// bus of our own.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <unistd.h>

#include "platform/qt/application_state.h"
#include "platform/qt/background_tasks.h"
#include "platform/qt/camera_permission.h"
#include "platform/qt/device_access.h"
#include "platform/qt/idle_timer.h"
#include "platform/qt/microphone_permission.h"
#include "tests/support/private_bus.h"

namespace velvane::platform::qt {
namespace {

using velvane::testing::PrivateBus;

namespace fs = std::filesystem;

// A scratch folder with empty files of the given names.
class Scratch {
public:
    // Throws when no folder can be made, so a test cannot go on with an empty path. The names may
    // contain subfolders, as "pulse/native" does.
    explicit Scratch(const std::vector<std::string>& names = {}) {
        std::string pattern = (fs::temp_directory_path() / "velvane-services-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
        for (const std::string& name : names) touch(name);
    }
    ~Scratch() {
        // The overload with an error code does not throw, which matters in a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would name the same folder, and whichever object was destroyed first would remove it
    // under the other.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    fs::path touch(const std::string& name) const {
        const fs::path file = path_ / name;
        // Creates the subfolder of a name such as "pulse/native"; opening the stream alone would
        // not.
        fs::create_directories(file.parent_path());
        std::ofstream(file).put('\n');
        return file;
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Answers each node by name with the errno given (0: opened); unknown names open.
NodeOpener answering(std::map<std::string, int> answers) {
    // The map is moved into the closure, so the opener stays valid after the argument is gone.
    // Only the last part of the path is looked up and the disk is not touched, so the outcome does
    // not depend on the rights of the user who runs the tests.
    return [answers = std::move(answers)](const fs::path& node) {
        const auto it = answers.find(node.filename().string());
        return it == answers.end() ? 0 : it->second;
    };
}

// A QDBusConnection made from a name that was not connected before is a disconnected one, so the
// services under test find no bus whatever the machine offers.
QDBusConnection noBus() { return QDBusConnection(QStringLiteral("velvane-test-no-bus")); }

// Runs the event loop until `done` holds or five seconds pass (a bound for a stuck bus, not a
// timing assumption: the loop wakes on every event).
template <class Predicate>
bool waitFor(Predicate done) {
    QDeadlineTimer deadline(5000);
    // The condition is tested before the deadline and again in each round. It may therefore watch
    // state that another thread changes without an event reaching this one, as the counters of the
    // fake services do.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// MARK: device checks

TEST(DeviceAccessTest, NodeNames) {
    // The number is required and has to end the name, so "video" and "video0p" both fail.
    EXPECT_TRUE(isVideoNode("video0"));
    EXPECT_TRUE(isVideoNode("video12"));
    EXPECT_FALSE(isVideoNode("video"));
    EXPECT_FALSE(isVideoNode("video0p"));
    EXPECT_FALSE(isVideoNode("media0"));
    // The final letter separates capture (c) from playback (p), and the card and the device both
    // need a number: "pcmCD0c" lacks the one for the card.
    EXPECT_TRUE(isAlsaCaptureNode("pcmC0D0c"));
    EXPECT_TRUE(isAlsaCaptureNode("pcmC1D10c"));
    EXPECT_FALSE(isAlsaCaptureNode("pcmC0D0p"));
    EXPECT_FALSE(isAlsaCaptureNode("pcmCD0c"));
    EXPECT_FALSE(isAlsaCaptureNode("controlC0"));
}

// The files decide which names a probe finds in the folder, the answers what happens when it opens
// them. A file without an answer opens.
struct ProbeCase {
    const char* name;
    std::vector<std::string> files;
    std::map<std::string, int> answers;
    DeviceAccess expected;
};

class ProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, DecidesFromEveryMatchingNode) {
    const Scratch dev(GetParam().files);
    EXPECT_EQ(probeDevices(dev.path(), isVideoNode, answering(GetParam().answers)), GetParam().expected);
}

// One node that opens settles the result, even beside one that refuses. The result is "refused"
// only when the matching nodes all fail with a permission error; a single EBUSY among them turns
// it into "unusable". In the last case media0 would open, so "refused" shows that it was skipped
// by its name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeTest,
    ::testing::Values(
        ProbeCase{"NoNodes", {"media0", "null"}, {}, DeviceAccess::none},
        ProbeCase{"OneOpens", {"video0", "video1"}, {{"video0", EACCES}}, DeviceAccess::opened},
        ProbeCase{"AllRefuse", {"video0", "video1"}, {{"video0", EACCES}, {"video1", EPERM}}, DeviceAccess::refused},
        ProbeCase{"RefusedAndBusy", {"video0", "video1"}, {{"video0", EACCES}, {"video1", EBUSY}}, DeviceAccess::unusable},
        ProbeCase{"OtherNodesIgnored", {"video0", "media0"}, {{"video0", EPERM}, {"media0", 0}}, DeviceAccess::refused}),
    [](const ::testing::TestParamInfo<ProbeCase>& param) { return param.param.name; });

TEST(DeviceAccessTest, RealOpenOfAFileAndOfAMissingDirectory) {
    const Scratch dev({"video0"});
    // No opener is injected in this test, so the real open runs on ordinary files.
    EXPECT_EQ(openNode(dev.path() / "video0"), 0);
    EXPECT_EQ(openNode(dev.path() / "video9"), ENOENT);
    // A folder that does not exist counts as one without nodes and is not an error.
    EXPECT_EQ(probeDevices(dev.path() / "missing", isVideoNode), DeviceAccess::none);
}

// MARK: permissions

struct CameraCase {
    const char* name;
    std::vector<std::string> nodes;
    std::map<std::string, int> answers;
    AuthorizationStatus expected;
};

class CameraDeviceTest : public ::testing::TestWithParam<CameraCase> {};

TEST_P(CameraDeviceTest, OutsideTheSandboxTheNodesDecide) {
    const Scratch dev(GetParam().nodes);
    // The first path names the sandbox marker, which does not exist here, so the nodes in the
    // second path decide through the given opener.
    LinuxCameraPermission permission(noBus(), {dev.path() / "no-flatpak-info", dev.path(), answering(GetParam().answers)});

    EXPECT_EQ(permission.authorizationStatus(), GetParam().expected);
    std::optional<bool> granted;
    permission.requestAccess([&](bool answer) { granted = answer; });
    // No events are processed between the request and this line, so the callback has to run within
    // requestAccess. An optional that is still empty equals neither true nor false, so a missing
    // answer fails in both kinds of case.
    EXPECT_EQ(granted, GetParam().expected == AuthorizationStatus::authorized);
}

// Only a permission error leads to a denial. A camera that is busy exists and has not refused, so
// it counts as authorized, and so does a folder without a camera.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraDeviceTest,
    ::testing::Values(CameraCase{"OnlyTheVirtualCamera", {}, {}, AuthorizationStatus::authorized},
                      CameraCase{"CameraOpens", {"video0"}, {}, AuthorizationStatus::authorized},
                      CameraCase{"CameraRefuses", {"video0"}, {{"video0", EACCES}}, AuthorizationStatus::denied},
                      CameraCase{"CameraBusy", {"video0"}, {{"video0", EBUSY}}, AuthorizationStatus::authorized}),
    [](const ::testing::TestParamInfo<CameraCase>& param) { return param.param.name; });

TEST(CameraPermissionTest, SandboxWithoutABusFallsBackToTheNodes) {
    const Scratch dev({".flatpak-info", "video0"});
    // The marker file exists this time, but without a connection there is no portal to ask. The
    // EPERM from the node then shows up as a denial.
    LinuxCameraPermission permission(noBus(), {dev.path() / ".flatpak-info", dev.path(), answering({{"video0", EPERM}})});
    EXPECT_FALSE(permission.usesPortal());
    EXPECT_EQ(permission.authorizationStatus(), AuthorizationStatus::denied);
}

struct MicrophoneCase {
    const char* name;
    std::vector<std::string> runtimeFiles;
    std::vector<std::string> soundNodes;
    std::map<std::string, int> answers;
    RecordPermission expected;
};

class MicrophonePermissionTest : public ::testing::TestWithParam<MicrophoneCase> {};

TEST_P(MicrophonePermissionTest, GrantedUnlessTheDevicesRefuse) {
    // Two separate folders: one holds the sockets of the sound servers, the other the sound device
    // nodes.
    const Scratch runtime(GetParam().runtimeFiles);
    const Scratch snd(GetParam().soundNodes);
    LinuxMicrophonePermission permission({runtime.path(), snd.path(), false, answering(GetParam().answers)});

    EXPECT_EQ(permission.recordPermission(), GetParam().expected);
    std::optional<bool> granted;
    permission.requestRecordPermission([&](bool answer) { granted = answer; });
    EXPECT_EQ(granted, GetParam().expected == RecordPermission::granted);
}

// In the first two cases the capture node refuses, so the grant can only come from the server's
// file. In the last case the playback node has no answer listed and would open, so the denial
// shows that it is not counted as a microphone.
INSTANTIATE_TEST_SUITE_P(
    Cases, MicrophonePermissionTest,
    ::testing::Values(
        MicrophoneCase{"PipeWire", {"pipewire-0"}, {"pcmC0D0c"}, {{"pcmC0D0c", EACCES}}, RecordPermission::granted},
        MicrophoneCase{"PulseAudio", {"pulse/native"}, {"pcmC0D0c"}, {{"pcmC0D0c", EACCES}}, RecordPermission::granted},
        MicrophoneCase{"NoServerNoDevice", {}, {"controlC0"}, {}, RecordPermission::granted},
        MicrophoneCase{"NoServerCaptureOpens", {}, {"pcmC0D0c"}, {}, RecordPermission::granted},
        MicrophoneCase{"NoServerCaptureRefused", {}, {"pcmC0D0c", "pcmC0D0p"}, {{"pcmC0D0c", EACCES}},
                       RecordPermission::denied}),
    [](const ::testing::TestParamInfo<MicrophoneCase>& param) { return param.param.name; });

// MARK: application state

TEST(ApplicationStateTest, Rule) {
    using S = ApplicationState;
    EXPECT_EQ(QtApplicationState::stateFor(Qt::ApplicationActive, false), S::active);
    EXPECT_EQ(QtApplicationState::stateFor(Qt::ApplicationInactive, false), S::inactive);
    EXPECT_EQ(QtApplicationState::stateFor(Qt::ApplicationHidden, false), S::background);
    EXPECT_EQ(QtApplicationState::stateFor(Qt::ApplicationSuspended, false), S::background);
    // With the second argument true the result is background, whatever Qt reports for these two
    // states.
    EXPECT_EQ(QtApplicationState::stateFor(Qt::ApplicationActive, true), S::background);
    EXPECT_EQ(QtApplicationState::stateFor(Qt::ApplicationInactive, true), S::background);
}

TEST(ApplicationStateTest, WithoutAWindowSystemAlwaysActive) {
    QtApplicationState state;  // this test runs with a QCoreApplication, as the command line does
    EXPECT_EQ(state.applicationState(), ApplicationState::active);
}

// MARK: idle timer and background tasks without a bus

TEST(IdleTimerTest, WithoutABusRemembersTheValue) {
    ScreenSaverIdleTimer timer(noBus());
    EXPECT_FALSE(timer.isIdleTimerDisabled());
    timer.setIdleTimerDisabled(true);
    EXPECT_TRUE(timer.isIdleTimerDisabled());
    // The requested value and the cookie are kept apart: without a screen saver to answer, the
    // value still reads back as set while the cookie stays empty.
    EXPECT_FALSE(timer.inhibitionCookie().has_value());
    timer.setIdleTimerDisabled(false);
    EXPECT_FALSE(timer.isIdleTimerDisabled());
}

TEST(BackgroundTasksTest, ExpiryCallsTheHandlerOnceAndReleasesNothingTwice) {
    // With a limit of zero a task is due at once, yet its handler waits for the event loop. That
    // leaves time to end the second task below before it can expire.
    LogindBackgroundTasks tasks(noBus(), std::chrono::milliseconds(0));
    int expired = 0;
    const BackgroundTaskIdentifier first = tasks.beginBackgroundTask("Finish video", [&] { ++expired; });
    const BackgroundTaskIdentifier second = tasks.beginBackgroundTask("Finish video", [&] { ADD_FAILURE() << "ended before expiry"; });
    EXPECT_NE(first, kInvalidBackgroundTask);
    EXPECT_NE(second, kInvalidBackgroundTask);
    EXPECT_NE(first, second);
    EXPECT_FALSE(tasks.holdsInhibitor(first)) << "no logind without a system bus";
    // No events have been processed so far, so the handler of this task must not run at all. It
    // would fail the test if it did.
    tasks.endBackgroundTask(second);

    ASSERT_TRUE(waitFor([&] { return expired > 0; }));
    // Gives a wrongly repeated call a chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(tasks.openTaskCount(), 1u) << "an expired task stays known until it is ended";
    tasks.endBackgroundTask(first);
    // Ending a task a second time, or ending the invalid identifier, must leave the count alone
    // instead of taking it below zero.
    tasks.endBackgroundTask(first);
    tasks.endBackgroundTask(kInvalidBackgroundTask);
    EXPECT_EQ(tasks.openTaskCount(), 0u);
}

TEST(BackgroundTasksTest, TheHandlerMayEndItsTask) {
    LogindBackgroundTasks tasks(noBus(), std::chrono::milliseconds(0));
    // Declared before the call because the handler captures it by reference. The identifier is
    // assigned when beginBackgroundTask returns, and the handler first runs later, from the event
    // loop.
    BackgroundTaskIdentifier task = kInvalidBackgroundTask;
    int expired = 0;
    task = tasks.beginBackgroundTask("Finish video", [&] {
        ++expired;
        // The task is removed while its own handler is still running, so the caller must not rely
        // on the task's entry after the handler returns.
        tasks.endBackgroundTask(task);
    });
    ASSERT_TRUE(waitFor([&] { return expired > 0; }));
    EXPECT_EQ(tasks.openTaskCount(), 0u);
}

// MARK: D-Bus conversations on a private bus

// Stand-ins for the desktop services. They live on a thread of their own so that a blocking call
// from the main thread (the portal's property) can be answered.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // Atomic because the slots run on the service thread while the tests read the counters from
    // the main thread.
    std::atomic<int> inhibits{0};
    std::atomic<int> released{0};  // cookie released by the last UnInhibit
    std::atomic<int> unInhibits{0};

public slots:
    uint Inhibit(const QString& /*application*/, const QString& /*reason*/) {
        ++inhibits;
        // A fixed, recognisable cookie, so a test can tell that the very same value comes back in
        // UnInhibit.
        return 4242;
    }
    void UnInhibit(uint cookie) {
        // Stored before the counter goes up. The tests wait for the counter and then read the
        // cookie, so the reverse order could show them the old value.
        released = static_cast<int>(cookie);
        ++unInhibits;
    }
};

class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // The write end of the pipe plays the lock. When its last copy is closed, the read end reports
    // a hang-up, which makes the release visible from here. O_CLOEXEC keeps a child process from
    // inheriting a copy that would hold the lock open.
    FakeLogin() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        readEnd = fds[0];
        writeEnd_ = fds[1];
    }
    ~FakeLogin() override {
        ::close(readEnd);
        // Still open only if nobody has asked for the lock.
        if (writeEnd_ >= 0) ::close(writeEnd_);
    }
    FakeLogin(const FakeLogin&) = delete;
    FakeLogin& operator=(const FakeLogin&) = delete;

    int readEnd = -1;
    // Plain strings, written on the service thread. The tests read them once the lock has arrived
    // at the client, by which time the slot has finished writing.
    QString what, who, why, mode;

    // True once every copy of the lock's descriptor has been closed.
    [[nodiscard]] bool lockReleased() const {
        // Nothing is ever written to the pipe, so while a copy is open the poll times out after
        // one millisecond and returns 0. POLLHUP is reported without being requested.
        pollfd p{readEnd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& w, const QString& by, const QString& reason, const QString& m) {
        what = w;
        who = by;
        why = reason;
        mode = m;
        QDBusUnixFileDescriptor lock(writeEnd_);  // a duplicate travels with the reply
        ::close(writeEnd_);
        // Marks the descriptor as given away, so the destructor does not close the number again.
        // Had the fake kept its own copy open, lockReleased could not become true. One fake can
        // hand out one lock.
        writeEnd_ = -1;
        return lock;
    }

private:
    int writeEnd_ = -1;
};

// QDBusContext gives the slot access to the message being handled, which the portal's answer is
// built from.
class FakeCameraPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Camera")
    Q_PROPERTY(bool IsCameraPresent READ isCameraPresent)

public:
    explicit FakeCameraPortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    // This and the response are not atomic, so a test sets them before it hands the object to
    // serve, which moves it to the service thread.
    bool present = true;
    uint response = 0;
    std::atomic<int> requests{0};
    [[nodiscard]] bool isCameraPresent() const { return present; }

public slots:
    QDBusObjectPath AccessCamera(const QVariantMap& options) {
        ++requests;
        // The user answers later: the Response follows the method's reply.
        return velvane::testing::answerPortalRequest(this, bus_, message(), options, response, {});
    }

private:
    QDBusConnection bus_;
};

class DBusServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown runs after a skip as well. The thread has not been started then, and quitting
        // and waiting return at once.
        if (!bus_.available()) GTEST_SKIP() << "dbus-daemon is not available";
        // Two connections, so the code under test reaches the fakes over the bus, as it would
        // reach another program.
        service_ = std::make_unique<QDBusConnection>(bus_.connect(QStringLiteral("velvane-test-service")));
        client_ = std::make_unique<QDBusConnection>(bus_.connect(QStringLiteral("velvane-test-client")));
        ASSERT_TRUE(service_->isConnected());
        ASSERT_TRUE(client_->isConnected());
        thread_.start();
    }
    void TearDown() override {
        // The thread has to stop before the objects go. Otherwise a slot could still be running on
        // an object that the main thread is deleting.
        thread_.quit();
        thread_.wait();
        objects_.clear();
    }

    // Serves `object` at `path` under the well-known `name`, on the service thread.
    template <class T>
    T& serve(std::unique_ptr<T> object, const QString& name, const QString& path, QDBusConnection::RegisterOptions options) {
        // Taken before ownership moves on. It stays valid until TearDown, because objects_ keeps
        // the object until then.
        T& ref = *object;
        // Comes before the registration, so that even the first call is handled on the service
        // thread. A QObject can only be moved away from the thread it lives in, and only without a
        // parent.
        object->moveToThread(&thread_);
        EXPECT_TRUE(service_->registerService(name));
        EXPECT_TRUE(service_->registerObject(path, object.get(), options));
        objects_.push_back(std::move(object));
        return ref;
    }

    // Declared before the connections and therefore destroyed after them.
    PrivateBus bus_;
    std::unique_ptr<QDBusConnection> service_;
    std::unique_ptr<QDBusConnection> client_;
    QThread thread_;
    std::vector<std::unique_ptr<QObject>> objects_;
};

TEST_F(DBusServicesTest, IdleTimerInhibitsTheScreenSaverWhileDisabled) {
    auto& saver = serve(std::make_unique<FakeScreenSaver>(), QStringLiteral("org.freedesktop.ScreenSaver"),
                        QStringLiteral("/org/freedesktop/ScreenSaver"), QDBusConnection::ExportAllSlots);
    ScreenSaverIdleTimer timer(*client_);

    timer.setIdleTimerDisabled(true);
    timer.setIdleTimerDisabled(true);  // already inhibiting: no second inhibition
    // The cookie comes with the reply to an asynchronous call, so it is not there yet when the
    // setter returns.
    ASSERT_TRUE(waitFor([&] { return timer.inhibitionCookie().has_value(); }));
    EXPECT_EQ(timer.inhibitionCookie(), 4242u);
    EXPECT_EQ(saver.inhibits, 1);

    timer.setIdleTimerDisabled(false);
    EXPECT_FALSE(timer.isIdleTimerDisabled());
    // The release travels over the bus as well, so the test waits for the counter before it reads
    // the released cookie.
    ASSERT_TRUE(waitFor([&] { return saver.unInhibits == 1; }));
    EXPECT_EQ(saver.released, 4242);
    EXPECT_FALSE(timer.inhibitionCookie().has_value());
}

TEST_F(DBusServicesTest, IdleTimerEnabledAgainBeforeTheCookieArrivesReleasesIt) {
    auto& saver = serve(std::make_unique<FakeScreenSaver>(), QStringLiteral("org.freedesktop.ScreenSaver"),
                        QStringLiteral("/org/freedesktop/ScreenSaver"), QDBusConnection::ExportAllSlots);
    ScreenSaverIdleTimer timer(*client_);

    timer.setIdleTimerDisabled(true);
    // No events are processed between the two calls, so the reply with the cookie cannot have been
    // handled yet. The timer has to remember that the inhibition is no longer wanted and give the
    // cookie back when it arrives; otherwise the screen would be kept awake for good.
    timer.setIdleTimerDisabled(false);
    ASSERT_TRUE(waitFor([&] { return saver.unInhibits == 1; }));
    EXPECT_EQ(saver.released, 4242);
    EXPECT_FALSE(timer.inhibitionCookie().has_value());
}

TEST_F(DBusServicesTest, BackgroundTaskHoldsALogindLockUntilItEnds) {
    auto& login = serve(std::make_unique<FakeLogin>(), QStringLiteral("org.freedesktop.login1"),
                        QStringLiteral("/org/freedesktop/login1"), QDBusConnection::ExportAllSlots);
    // Uses the default time limit, which must not run out during the test; the handler below would
    // report it.
    LogindBackgroundTasks tasks(*client_);

    const BackgroundTaskIdentifier task = tasks.beginBackgroundTask("Finish video", [] { ADD_FAILURE() << "expired"; });
    // beginBackgroundTask does not wait for logind. The descriptor arrives with a later reply, and
    // from then on the strings recorded by the fake can be compared.
    ASSERT_TRUE(waitFor([&] { return tasks.holdsInhibitor(task); }));
    EXPECT_EQ(login.what, QStringLiteral("sleep:idle"));
    EXPECT_EQ(login.who, QStringLiteral("Velvane"));
    EXPECT_EQ(login.why, QStringLiteral("Finish video"));
    EXPECT_EQ(login.mode, QStringLiteral("block"));
    QCoreApplication::processEvents();
    // The fake has closed its own copy, so it is the task that keeps the lock open here.
    EXPECT_FALSE(login.lockReleased());

    tasks.endBackgroundTask(task);
    EXPECT_TRUE(waitFor([&] { return login.lockReleased(); }));
}

TEST_F(DBusServicesTest, ExpiredBackgroundTaskReleasesItsLock) {
    auto& login = serve(std::make_unique<FakeLogin>(), QStringLiteral("org.freedesktop.login1"),
                        QStringLiteral("/org/freedesktop/login1"), QDBusConnection::ExportAllSlots);
    // Long enough for the lock to arrive first on any machine; the wait below wakes on the timer.
    LogindBackgroundTasks tasks(*client_, std::chrono::milliseconds(300));
    int expired = 0;
    const BackgroundTaskIdentifier task = tasks.beginBackgroundTask("Finish video", [&] { ++expired; });
    // Either event ends this wait, so a machine on which the limit passes before the lock arrives
    // does not fail at this point.
    ASSERT_TRUE(waitFor([&] { return tasks.holdsInhibitor(task) || expired > 0; }));

    ASSERT_TRUE(waitFor([&] { return expired > 0; }));
    EXPECT_FALSE(tasks.holdsInhibitor(task));
    // The lock is given up on expiry, although the task itself has not been ended yet.
    EXPECT_TRUE(waitFor([&] { return login.lockReleased(); }));
    tasks.endBackgroundTask(task);
    // Ending a task that has already expired must not call its handler again.
    EXPECT_EQ(expired, 1);
}

// Adds the parameter through WithParamInterface because the fixture already derives from Test;
// TestWithParam would bring in that base a second time.
class CameraPortalTest : public DBusServicesTest, public ::testing::WithParamInterface<uint> {};

TEST_P(CameraPortalTest, InTheSandboxThePortalDecides) {
    // Response 0 is the portal's grant. The values 1 and 2, a cancelled and an otherwise ended
    // request, both have to count as a refusal.
    const bool grants = GetParam() == 0;
    auto portal = std::make_unique<FakeCameraPortal>(*service_);
    // Set before serve hands the object to the service thread.
    portal->response = GetParam();
    auto& camera = serve(std::move(portal), QStringLiteral("org.freedesktop.portal.Desktop"),
                         QStringLiteral("/org/freedesktop/portal/desktop"),
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
    const Scratch dev({".flatpak-info", "video0"});
    // The camera node refuses with EACCES. If the nodes had a say, the status would be denied, so
    // notDetermined and the later grant can only come from the portal.
    LinuxCameraPermission permission(*client_, {dev.path() / ".flatpak-info", dev.path(), answering({{"video0", EACCES}})});

    EXPECT_TRUE(permission.usesPortal());
    EXPECT_EQ(permission.authorizationStatus(), AuthorizationStatus::notDetermined);
    std::optional<bool> granted;
    permission.requestAccess([&](bool answer) { granted = answer; });
    // Unlike the answer drawn from the nodes, the portal's arrives later, through the event loop.
    ASSERT_TRUE(waitFor([&] { return granted.has_value(); }));

    EXPECT_EQ(*granted, grants);
    EXPECT_EQ(camera.requests, 1);
    // A grant holds for the run; a denial is asked about again next time.
    EXPECT_EQ(permission.authorizationStatus(),
              grants ? AuthorizationStatus::authorized : AuthorizationStatus::notDetermined);
}

INSTANTIATE_TEST_SUITE_P(Responses, CameraPortalTest, ::testing::Values(0u, 1u, 2u),
                         [](const ::testing::TestParamInfo<uint>& param) {
                             return param.param == 0 ? std::string("Granted")
                                                     : param.param == 1 ? std::string("Cancelled") : std::string("Other");
                         });

TEST_F(DBusServicesTest, PortalWithoutACameraAuthorisesTheVirtualOne) {
    auto portal = std::make_unique<FakeCameraPortal>(*service_);
    // The portal itself reports that there is no camera, and the device folder below has no video
    // node either.
    portal->present = false;
    serve(std::move(portal), QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
    const Scratch dev({".flatpak-info"});
    LinuxCameraPermission permission(*client_, {dev.path() / ".flatpak-info", dev.path(), answering({})});

    // Authorized without a call of requestAccess: with no real camera there is nothing to ask the
    // user about.
    EXPECT_EQ(permission.authorizationStatus(), AuthorizationStatus::authorized);
}

}  // namespace
}  // namespace velvane::platform::qt

int main(int argc, char** argv) {
    // Has to exist before the tests run, since the timers and the D-Bus replies are delivered
    // through its event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "linux_services_test.moc"
