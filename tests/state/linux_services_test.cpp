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
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/qt/application_state.h"
#include "platform/qt/background_tasks.h"
#include "platform/qt/camera_permission.h"
#include "platform/qt/device_access.h"
#include "platform/qt/idle_timer.h"
#include "platform/qt/microphone_permission.h"
#include "platform/qt/portal_inhibitor.h"
#include "tests/support/private_bus.h"

namespace velvane::platform::qt {
namespace {

using velvane::testing::PrivateBus;

namespace fs = std::filesystem;

// A scratch folder with empty files of the given names.
class Scratch {
public:
    // Creates the folder under the system's temporary directory and then the named files in it.
    // Either step can throw, and a test that cannot have its folder stops there.
    explicit Scratch(const std::vector<std::string>& names = {}) {
        std::string pattern = (fs::temp_directory_path() / "velvane-services-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's in place, so it needs a writable buffer;
        // afterwards the pattern string itself holds the real path.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
        for (const std::string& name : names) touch(name);
    }
    ~Scratch() {
        // The error_code overload reports failure through its argument. The throwing one could end
        // the whole test run from inside this destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would share the path, and whichever died first would delete the folder under the
    // other.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // A name may contain a folder: "pulse/native" first creates "pulse". The temporary stream is
    // closed at the end of its statement, so the file is complete on disk when the path is
    // returned.
    fs::path touch(const std::string& name) const {
        const fs::path file = path_ / name;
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
    // The closure owns the map, so the opener stays usable after the arguments it was built from
    // are gone.
    return [answers = std::move(answers)](const fs::path& node) {
        // Only the last path component is looked up, so a table entry "video0" matches whatever
        // random folder the Scratch received.
        const auto it = answers.find(node.filename().string());
        return it == answers.end() ? 0 : it->second;
    };
}

// Naming a connection that was never opened gives a QDBusConnection that is simply not connected,
// which is how the tests below express a missing bus.
QDBusConnection noBus() { return QDBusConnection(QStringLiteral("velvane-test-no-bus")); }

// Runs the event loop until `done` holds or five seconds pass (a bound for a stuck bus, not a
// timing assumption: the loop wakes on every event).
template <class Predicate>
bool waitFor(Predicate done) {
    QDeadlineTimer deadline(5000);
    // The predicate is tested before the deadline, so a condition met during the last round still
    // counts as success, and one that already holds returns without processing any event. It runs
    // on the calling thread, so whatever it reads from the service thread must be atomic or
    // already settled.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// MARK: device checks

TEST(DeviceAccessTest, NodeNames) {
    // At least one digit must follow "video" and nothing may follow the digits. An ALSA node needs
    // both a card and a device number, and its last letter matters: "c" is capture, "p" is
    // playback.
    EXPECT_TRUE(isVideoNode("video0"));
    EXPECT_TRUE(isVideoNode("video12"));
    EXPECT_FALSE(isVideoNode("video"));
    EXPECT_FALSE(isVideoNode("video0p"));
    EXPECT_FALSE(isVideoNode("media0"));
    EXPECT_TRUE(isAlsaCaptureNode("pcmC0D0c"));
    EXPECT_TRUE(isAlsaCaptureNode("pcmC1D10c"));
    EXPECT_FALSE(isAlsaCaptureNode("pcmC0D0p"));
    EXPECT_FALSE(isAlsaCaptureNode("pcmCD0c"));
    EXPECT_FALSE(isAlsaCaptureNode("controlC0"));
}

// One directory listing with scripted open results. A file without an entry in `answers` opens, so
// a case only lists the nodes that fail.
struct ProbeCase {
    const char* name;
    std::vector<std::string> files;
    std::map<std::string, int> answers;
    DeviceAccess expected;
};

class ProbeTest : public ::testing::TestWithParam<ProbeCase> {};

// The scripted opener replaces real permission bits, which would not stop a test run by root. The
// files still have to exist, because the probe finds its nodes by listing the directory.
TEST_P(ProbeTest, DecidesFromEveryMatchingNode) {
    const Scratch dev(GetParam().files);
    EXPECT_EQ(probeDevices(dev.path(), isVideoNode, answering(GetParam().answers)), GetParam().expected);
}

// One node that opens outweighs any refusal: in OneOpens video0 gives EACCES, but video1 has no
// entry, so it yields 0 and the result is opened. The result is refused only when every matching
// node fails with EACCES or EPERM; a single EBUSY among them makes it unusable. In
// OtherNodesIgnored media0 would open, yet it does not match and changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeTest,
    ::testing::Values(
        ProbeCase{"NoNodes", {"media0", "null"}, {}, DeviceAccess::none},
        ProbeCase{"OneOpens", {"video0", "video1"}, {{"video0", EACCES}}, DeviceAccess::opened},
        ProbeCase{"AllRefuse", {"video0", "video1"}, {{"video0", EACCES}, {"video1", EPERM}}, DeviceAccess::refused},
        ProbeCase{"RefusedAndBusy", {"video0", "video1"}, {{"video0", EACCES}, {"video1", EBUSY}}, DeviceAccess::unusable},
        ProbeCase{"OtherNodesIgnored", {"video0", "media0"}, {{"video0", EPERM}, {"media0", 0}}, DeviceAccess::refused}),
    [](const ::testing::TestParamInfo<ProbeCase>& param) { return param.param.name; });

// Uses the real opener, which returns 0 for success and the errno otherwise. A directory that does
// not exist counts as having no devices and is not an error.
TEST(DeviceAccessTest, RealOpenOfAFileAndOfAMissingDirectory) {
    const Scratch dev({"video0"});
    EXPECT_EQ(openNode(dev.path() / "video0"), 0);
    EXPECT_EQ(openNode(dev.path() / "video9"), ENOENT);
    EXPECT_EQ(probeDevices(dev.path() / "missing", isVideoNode), DeviceAccess::none);
}

// MARK: permissions

struct CameraCase {
    // As in the probe cases, `nodes` are the files that exist and `answers` holds errnos for those
    // that fail to open.
    const char* name;
    std::vector<std::string> nodes;
    std::map<std::string, int> answers;
    AuthorizationStatus expected;
};

class CameraDeviceTest : public ::testing::TestWithParam<CameraCase> {};

TEST_P(CameraDeviceTest, OutsideTheSandboxTheNodesDecide) {
    const Scratch dev(GetParam().nodes);
    // The first option names the file whose presence marks the sandbox. It does not exist here, so
    // the permission takes the device route, and the unconnected bus plays no part in the answer.
    LinuxCameraPermission permission(noBus(), {dev.path() / "no-flatpak-info", dev.path(), answering(GetParam().answers)});

    EXPECT_EQ(permission.authorizationStatus(), GetParam().expected);
    // The optional starts empty and no event loop runs before the check, so the callback must fire
    // inside requestAccess. Had it not fired, an empty optional would equal neither true nor false
    // and the comparison would fail.
    std::optional<bool> granted;
    permission.requestAccess([&](bool answer) { granted = answer; });
    EXPECT_EQ(granted, GetParam().expected == AuthorizationStatus::authorized);
}

// Only a refusal for lack of permission gives denied. Having no camera at all still authorizes,
// since the virtual camera remains, and a busy camera (EBUSY) is not a matter of permission.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraDeviceTest,
    ::testing::Values(CameraCase{"OnlyTheVirtualCamera", {}, {}, AuthorizationStatus::authorized},
                      CameraCase{"CameraOpens", {"video0"}, {}, AuthorizationStatus::authorized},
                      CameraCase{"CameraRefuses", {"video0"}, {{"video0", EACCES}}, AuthorizationStatus::denied},
                      CameraCase{"CameraBusy", {"video0"}, {{"video0", EBUSY}}, AuthorizationStatus::authorized}),
    [](const ::testing::TestParamInfo<CameraCase>& param) { return param.param.name; });

TEST(CameraPermissionTest, SandboxWithoutABusNeverFallsBackToTheNodes) {
    // The nodes would open: a sandbox with the devices let in still waits for the portal's word.
    const Scratch dev({".flatpak-info", "video0"});
    // Here the marker file exists, so the portal is chosen even though the bus is not connected.
    LinuxCameraPermission permission(noBus(), {dev.path() / ".flatpak-info", dev.path(), answering({})});
    EXPECT_TRUE(permission.usesPortal());
    EXPECT_EQ(permission.authorizationStatus(), AuthorizationStatus::notDetermined);
    std::optional<bool> granted;
    permission.requestAccess([&](bool answer) { granted = answer; });
    // With no bus there is nothing to wait for: the callback gets false before requestAccess
    // returns, and the outcome is recorded as unavailable, which is distinct from a refusal by the
    // user.
    EXPECT_EQ(granted, false);
    EXPECT_EQ(permission.lastOutcome(), PortalOutcome::unavailable);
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
    // The server sockets are represented by ordinary files, so the cases with a sound server rest
    // on the file being present, not on a server that answers.
    const Scratch runtime(GetParam().runtimeFiles);
    const Scratch snd(GetParam().soundNodes);
    LinuxMicrophonePermission permission({runtime.path(), snd.path(), false, answering(GetParam().answers)});

    EXPECT_EQ(permission.recordPermission(), GetParam().expected);
    std::optional<bool> granted;
    permission.requestRecordPermission([&](bool answer) { granted = answer; });
    // Status and request must agree, and as with the camera the callback has to run before the
    // request returns.
    EXPECT_EQ(granted, GetParam().expected == RecordPermission::granted);
}

// A sound server wins over the devices: in PipeWire and PulseAudio the capture node gives EACCES
// and the result is still granted. Without a server the capture nodes decide, and having none is
// no refusal. In NoServerCaptureRefused the playback node pcmC0D0p would open, but it is not a
// capture node, so it cannot rescue the answer.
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
    // With a false second argument the Qt state maps directly, hidden and suspended both becoming
    // background. A true one overrides Qt: even ApplicationActive then reads as background.
    EXPECT_EQ(QtApplicationState::stateFor(Qt::ApplicationActive, false), S::active);
    EXPECT_EQ(QtApplicationState::stateFor(Qt::ApplicationInactive, false), S::inactive);
    EXPECT_EQ(QtApplicationState::stateFor(Qt::ApplicationHidden, false), S::background);
    EXPECT_EQ(QtApplicationState::stateFor(Qt::ApplicationSuspended, false), S::background);
    EXPECT_EQ(QtApplicationState::stateFor(Qt::ApplicationActive, true), S::background);
    EXPECT_EQ(QtApplicationState::stateFor(Qt::ApplicationInactive, true), S::background);
}

TEST(ApplicationStateTest, WithoutAWindowSystemAlwaysActive) {
    QtApplicationState state;  // this test runs with a QCoreApplication, as the command line does
    EXPECT_EQ(state.applicationState(), ApplicationState::active);
}

// MARK: idle timer and background tasks without a bus

TEST(IdleTimerTest, WithoutABusRemembersTheValue) {
    // The wish is kept locally, so the getter follows the setter even though no inhibition can be
    // obtained. The cookie stays empty, which shows that the two are separate states.
    ScreenSaverIdleTimer timer(noBus());
    EXPECT_FALSE(timer.isIdleTimerDisabled());
    timer.setIdleTimerDisabled(true);
    EXPECT_TRUE(timer.isIdleTimerDisabled());
    EXPECT_FALSE(timer.inhibitionCookie().has_value());
    timer.setIdleTimerDisabled(false);
    EXPECT_FALSE(timer.isIdleTimerDisabled());
}

TEST(BackgroundTasksTest, ExpiryCallsTheHandlerOnceAndReleasesNothingTwice) {
    // Even with a limit of zero, expiry comes through the event loop and not from within
    // beginBackgroundTask. That leaves time to end the second task before its handler could run.
    LogindBackgroundTasks tasks(noBus(), std::chrono::milliseconds(0));
    int expired = 0;
    const BackgroundTaskIdentifier first = tasks.beginBackgroundTask("Finish video", [&] { ++expired; });
    const BackgroundTaskIdentifier second = tasks.beginBackgroundTask("Finish video", [&] { ADD_FAILURE() << "ended before expiry"; });
    EXPECT_NE(first, kInvalidBackgroundTask);
    EXPECT_NE(second, kInvalidBackgroundTask);
    EXPECT_NE(first, second);
    EXPECT_FALSE(tasks.holdsInhibitor(first)) << "no logind without a system bus";
    tasks.endBackgroundTask(second);

    ASSERT_TRUE(waitFor([&] { return expired > 0; }));
    // One more round of events gives a wrongly repeated expiry the chance to show before the count
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(tasks.openTaskCount(), 1u) << "an expired task stays known until it is ended";
    tasks.endBackgroundTask(first);
    // Ending an already ended task, or the invalid identifier, must do nothing. Callers may
    // therefore end a task without tracking whether they already did.
    tasks.endBackgroundTask(first);
    tasks.endBackgroundTask(kInvalidBackgroundTask);
    EXPECT_EQ(tasks.openTaskCount(), 0u);
}

TEST(BackgroundTasksTest, TheHandlerMayEndItsTask) {
    LogindBackgroundTasks tasks(noBus(), std::chrono::milliseconds(0));
    // Declared before the call and captured by reference, because the handler needs an identifier
    // that exists only once beginBackgroundTask has returned. The handler runs from the event loop
    // later, when the variable is set.
    BackgroundTaskIdentifier task = kInvalidBackgroundTask;
    int expired = 0;
    task = tasks.beginBackgroundTask("Finish video", [&] {
        ++expired;
        tasks.endBackgroundTask(task);
    });
    ASSERT_TRUE(waitFor([&] { return expired > 0; }));
    // Ending the task from its own handler removes it in the middle of the expiry. The count must
    // be zero afterwards, where a handler that does not end its task leaves it at one.
    EXPECT_EQ(tasks.openTaskCount(), 0u);
}

// MARK: D-Bus conversations on a private bus

// Stand-ins for the desktop services. They live on a thread of their own so that a blocking call
// from the main thread (the portal's property) can be answered.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // The slots write these on the service thread while the test reads them on the main thread,
    // hence atomics.
    std::atomic<int> inhibits{0};
    std::atomic<int> released{0};  // cookie released by the last UnInhibit
    std::atomic<int> unInhibits{0};

public slots:
    uint Inhibit(const QString& /*application*/, const QString& /*reason*/) {
        ++inhibits;
        // A fixed, recognisable cookie lets the tests check that the very value handed out comes
        // back in UnInhibit.
        return 4242;
    }
    void UnInhibit(uint cookie) {
        // The cookie is stored before the counter goes up. Tests wait on the counter, so once they
        // see it change they can read the matching cookie; the reverse order would let them read a
        // stale one.
        released = static_cast<int>(cookie);
        ++unInhibits;
    }
};

// Models the lock as the write end of a pipe. The client holds a copy of that end, and the read
// end kept here reports a hang-up once the last copy is closed, so the test can observe the
// release without any call from the client.
class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    FakeLogin() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        readEnd = fds[0];
        writeEnd_ = fds[1];
    }
    ~FakeLogin() override {
        ::close(readEnd);
        // The write end is normally gone by now, closed by Inhibit; it is still open only if no
        // lock was ever requested.
        if (writeEnd_ >= 0) ::close(writeEnd_);
    }
    FakeLogin(const FakeLogin&) = delete;
    FakeLogin& operator=(const FakeLogin&) = delete;

    int readEnd = -1;
    // Plain strings written on the service thread. Read them only after the client has received
    // its lock, since the reply is sent after they are filled in.
    QString what, who, why, mode;

    // True once every copy of the lock's descriptor has been closed.
    [[nodiscard]] bool lockReleased() const {
        // The timeout of 0 makes this a check that never blocks, so it can serve as a waitFor
        // predicate. Nobody writes to the pipe, so the hang-up is the only event to expect.
        pollfd p{readEnd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& w, const QString& by, const QString& reason, const QString& m) {
        what = w;
        who = by;
        why = reason;
        mode = m;
        // Our own write end must be closed as well, or the pipe would never hang up and
        // lockReleased would stay false. Setting it to -1 keeps the destructor from closing the
        // number a second time. There is one lock to give, so each FakeLogin serves a single
        // Inhibit.
        QDBusUnixFileDescriptor lock(writeEnd_);  // a duplicate travels with the reply
        ::close(writeEnd_);
        writeEnd_ = -1;
        return lock;
    }

private:
    int writeEnd_ = -1;
};

// The camera portal: AccessCamera answers `response` later; OpenPipeWireRemote hands out one end
// of a socket pair (or, told so, a pipe: not a remote at all).
class FakeCameraPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Camera")

public:
    // The connection is kept because the Response is sent separately from the method's reply, and
    // so needs a bus to go out on.
    explicit FakeCameraPortal(QDBusConnection bus) : bus_(std::move(bus)) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0) throw std::runtime_error("socketpair");
    }
    ~FakeCameraPortal() override {
        ::close(sockets_[0]);
        ::close(sockets_[1]);
    }
    FakeCameraPortal(const FakeCameraPortal&) = delete;
    FakeCameraPortal& operator=(const FakeCameraPortal&) = delete;

    // The answer given by the user, with 0 for consent and other values for a refusal. This and
    // the two flags below are not atomic: set them before the object is served to the other
    // thread.
    uint response = 0;
    bool answers = true;       // sends a Response at all
    bool remoteIsPipe = false;
    std::atomic<int> requests{0};
    std::atomic<int> remotes{0};
    // The inode of the remote handed out, to recognise it on the other side.
    [[nodiscard]] ino_t remoteInode() const {
        // Duplicated descriptors have different numbers but refer to the same socket, so the inode
        // identifies it on either side of the bus.
        struct stat info {};
        ::fstat(sockets_[1], &info);
        return info.st_ino;
    }

public slots:
    QDBusObjectPath AccessCamera(const QVariantMap& options) {
        ++requests;
        if (!answers) {
            // The user never answers: only the request's path comes back.
            QString sender = message().service().mid(1);
            // Request paths are built from the caller's unique name without its colon and with
            // dots turned into underscores: ":1.42" becomes "1_42", followed by the caller's
            // token.
            sender.replace(QLatin1Char('.'), QLatin1Char('_'));
            return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                       .arg(sender, options.value(QStringLiteral("handle_token")).toString()));
        }
        // The user answers later: the Response follows the method's reply.
        return velvane::testing::answerPortalRequest(this, bus_, message(), options, response, {});
    }
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QVariantMap& /*options*/) {
        ++remotes;
        if (remoteIsPipe) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) return {};
            // A pipe end is a valid descriptor but not a socket, so the client has to look at what
            // it received and not merely at whether something arrived.
            QDBusUnixFileDescriptor pipe(fds[0]);  // a duplicate travels with the reply
            ::close(fds[0]);
            ::close(fds[1]);
            return pipe;
        }
        // The descriptor is duplicated here, so sockets_[1] stays open on this side and
        // remoteInode still works after the client has taken its copy.
        return QDBusUnixFileDescriptor(sockets_[1]);
    }

private:
    QDBusConnection bus_;
    int sockets_[2] = {-1, -1};
};

// The inhibit portal: each Inhibit is held by a Request object of its own until that is closed.
class FakeInhibitRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    // Refers to the portal's own counters, so a request must not outlive its portal. The portal
    // ensures this by becoming the parent of each request.
    FakeInhibitRequest(std::atomic<int>& closed, std::atomic<uint>& closedFlags, uint flags)
        : closed_(closed), closedFlags_(closedFlags), flags_(flags) {}

public slots:
    void Close() {
        // The flags are stored before the count goes up, so a test that has waited for the count
        // reads the flags of that same request.
        closedFlags_ = flags_;
        ++closed_;
    }

private:
    std::atomic<int>& closed_;
    std::atomic<uint>& closedFlags_;
    uint flags_;
};

class FakeInhibitPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    // Keeps the connection so that Inhibit can publish a new Request object while it is handling a
    // call.
    explicit FakeInhibitPortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    std::atomic<int> inhibits{0};
    std::atomic<int> closed{0};
    std::atomic<uint> flags{0};
    std::atomic<uint> closedFlags{0};  // of the request closed last
    std::atomic<int> requestObjects{0};  // request objects made (one a distinct path)
    QString reason;  // read after the calls have been answered

public slots:
    QDBusObjectPath Inhibit(const QString& /*window*/, uint what, const QVariantMap& options) {
        ++inhibits;
        flags = what;
        reason = options.value(QStringLiteral("reason")).toString();
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        // Created inside the slot, so the request lives on the service thread like the portal,
        // which setParent requires. The portal then owns it until teardown, whether or not it was
        // closed.
        auto* request = new FakeInhibitRequest(closed, closedFlags, what);
        request->setParent(this);
        // Registration fails if the path is already taken. Two requests with the same token
        // therefore raise the counter only once, which is how a reused token would show.
        if (bus_.registerObject(path, request, QDBusConnection::ExportAllSlots)) ++requestObjects;
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection bus_;
};

class DBusServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp with the thread not started and the connections null.
        // TearDown still runs, and it copes: quitting and waiting for such a thread return at
        // once.
        if (!bus_.available()) GTEST_SKIP() << "dbus-daemon is not available";
        service_ = std::make_unique<QDBusConnection>(bus_.connect(QStringLiteral("velvane-test-service")));
        client_ = std::make_unique<QDBusConnection>(bus_.connect(QStringLiteral("velvane-test-client")));
        ASSERT_TRUE(service_->isConnected());
        ASSERT_TRUE(client_->isConnected());
        thread_.start();
    }
    void TearDown() override {
        thread_.quit();
        thread_.wait();
        objects_.clear();
    }

    // Serves `object` at `path` under the well-known `name`, on the service thread.
    template <class T>
    T& serve(std::unique_ptr<T> object, const QString& name, const QString& path, QDBusConnection::RegisterOptions options) {
        // Taken before the pointer is moved into `objects_`, after which `object` is null. The
        // reference stays valid until TearDown clears the list.
        T& ref = *object;
        // Moved before it is registered, so that no call can reach the object while it still
        // belongs to the main thread. The object must have no parent, or it could not change
        // threads.
        object->moveToThread(&thread_);
        EXPECT_TRUE(service_->registerService(name));
        EXPECT_TRUE(service_->registerObject(path, object.get(), options));
        objects_.push_back(std::move(object));
        return ref;
    }

    // Members are destroyed in reverse order, so being declared first keeps the bus alive until
    // the connections made from it are gone.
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
    // The cookie arrives with an asynchronous reply, so it has to be waited for; the setter itself
    // returns before it is known.
    ASSERT_TRUE(waitFor([&] { return timer.inhibitionCookie().has_value(); }));
    EXPECT_EQ(timer.inhibitionCookie(), 4242u);
    EXPECT_EQ(saver.inhibits, 1);

    timer.setIdleTimerDisabled(false);
    EXPECT_FALSE(timer.isIdleTimerDisabled());
    // The release is asynchronous too: the flag flips immediately, while UnInhibit reaches the
    // service thread some time later.
    ASSERT_TRUE(waitFor([&] { return saver.unInhibits == 1; }));
    EXPECT_EQ(saver.released, 4242);
    EXPECT_FALSE(timer.inhibitionCookie().has_value());
}

TEST_F(DBusServicesTest, IdleTimerEnabledAgainBeforeTheCookieArrivesReleasesIt) {
    auto& saver = serve(std::make_unique<FakeScreenSaver>(), QStringLiteral("org.freedesktop.ScreenSaver"),
                        QStringLiteral("/org/freedesktop/ScreenSaver"), QDBusConnection::ExportAllSlots);
    ScreenSaverIdleTimer timer(*client_);

    // No event is processed between these two calls, so the cookie cannot be known yet when the
    // timer is enabled again. The inhibition must still be released once the reply brings it, or
    // the screen would stay awake for good.
    timer.setIdleTimerDisabled(true);
    timer.setIdleTimerDisabled(false);
    ASSERT_TRUE(waitFor([&] { return saver.unInhibits == 1; }));
    EXPECT_EQ(saver.released, 4242);
    EXPECT_FALSE(timer.inhibitionCookie().has_value());
}

TEST_F(DBusServicesTest, BackgroundTaskHoldsALogindLockUntilItEnds) {
    auto& login = serve(std::make_unique<FakeLogin>(), QStringLiteral("org.freedesktop.login1"),
                        QStringLiteral("/org/freedesktop/login1"), QDBusConnection::ExportAllSlots);
    LogindBackgroundTasks tasks(*client_);

    const BackgroundTaskIdentifier task = tasks.beginBackgroundTask("Finish video", [] { ADD_FAILURE() << "expired"; });
    ASSERT_TRUE(waitFor([&] { return tasks.holdsInhibitor(task); }));
    // The four arguments arrive in logind's order: what is inhibited, who asks, why, and the mode.
    // The reason is the name given to the task.
    EXPECT_EQ(login.what, QStringLiteral("sleep:idle"));
    EXPECT_EQ(login.who, QStringLiteral("Velvane"));
    EXPECT_EQ(login.why, QStringLiteral("Finish video"));
    EXPECT_EQ(login.mode, QStringLiteral("block"));
    // Runs pending events first, so a lock dropped by mistake just after its arrival would be
    // noticed here.
    QCoreApplication::processEvents();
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
    // Also accepts expiry, so on a very slow machine the wait ends at the timer instead of running
    // out its five seconds.
    ASSERT_TRUE(waitFor([&] { return tasks.holdsInhibitor(task) || expired > 0; }));

    ASSERT_TRUE(waitFor([&] { return expired > 0; }));
    // Expiry gives up the lock by itself, before the task is ended. Ending it afterwards only
    // forgets it, and the handler count stays at 1.
    EXPECT_FALSE(tasks.holdsInhibitor(task));
    EXPECT_TRUE(waitFor([&] { return login.lockReleased(); }));
    tasks.endBackgroundTask(task);
    EXPECT_EQ(expired, 1);
}

// `response` is what the user answers and `remoteIsPipe` spoils the descriptor that follows;
// `expected` is the outcome the permission should record.
struct PortalCase {
    const char* name;
    uint response;
    bool remoteIsPipe;
    PortalOutcome expected;
};

class CameraPortalTest : public DBusServicesTest, public ::testing::WithParamInterface<PortalCase> {};

TEST_P(CameraPortalTest, InTheSandboxThePortalDecidesAndGivesTheRemote) {
    const PortalCase& c = GetParam();
    const bool grants = c.expected == PortalOutcome::granted;
    auto portal = std::make_unique<FakeCameraPortal>(*service_);
    // Configured before serve, because afterwards the object belongs to the service thread and
    // these fields are plain variables.
    portal->response = c.response;
    portal->remoteIsPipe = c.remoteIsPipe;
    auto& camera = serve(std::move(portal), QStringLiteral("org.freedesktop.portal.Desktop"),
                         QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::ExportAllSlots);
    // The node would open: the portal, not the device, decides.
    const Scratch dev({".flatpak-info", "video0"});
    LinuxCameraPermission permission(*client_, {dev.path() / ".flatpak-info", dev.path(), answering({})});
    std::vector<ino_t> handed;
    // Set by the access callback and checked in the remote handler, which turns the required order
    // of the two callbacks into a test failure if it is reversed.
    bool grantReported = false;
    // The handler receives the descriptor by value and lets it close on return. Only the inode is
    // kept, which is enough to recognise the socket later.
    permission.setRemoteHandler([&](FileDescriptor remote) {
        EXPECT_FALSE(grantReported) << "the remote must be in place before the grant is reported";
        struct stat info {};
        EXPECT_EQ(::fstat(remote.get(), &info), 0);
        handed.push_back(info.st_ino);
    });

    EXPECT_TRUE(permission.usesPortal());
    EXPECT_EQ(permission.authorizationStatus(), AuthorizationStatus::notDetermined);
    std::optional<bool> granted;
    permission.requestAccess([&](bool answer) {
        grantReported = true;
        granted = answer;
    });
    ASSERT_TRUE(waitFor([&] { return granted.has_value(); }));

    EXPECT_EQ(*granted, grants);
    EXPECT_EQ(permission.lastOutcome(), c.expected);
    EXPECT_EQ(camera.requests, 1);
    // The remote is asked for only once access is granted, and handed on only when it is one.
    EXPECT_EQ(camera.remotes, c.response == 0 ? 1 : 0);
    // Compares whole lists, so it checks both that the right socket came and that it came exactly
    // once, or not at all without a grant.
    EXPECT_EQ(handed, grants ? std::vector<ino_t>{camera.remoteInode()} : std::vector<ino_t>{});
    // A grant holds for the run; anything else is asked about again next time.
    EXPECT_EQ(permission.authorizationStatus(),
              grants ? AuthorizationStatus::authorized : AuthorizationStatus::notDetermined);
}

// GrantedWithoutASocket is the mixed case: response 0 leads to one request for the remote, but the
// pipe is rejected. Nothing is handed on, the caller hears false, and the status stays
// notDetermined although the user agreed.
INSTANTIATE_TEST_SUITE_P(
    Responses, CameraPortalTest,
    ::testing::Values(PortalCase{"Granted", 0, false, PortalOutcome::granted},
                      PortalCase{"Cancelled", 1, false, PortalOutcome::refused},
                      PortalCase{"Other", 2, false, PortalOutcome::refused},
                      PortalCase{"GrantedWithoutASocket", 0, true, PortalOutcome::noRemote}),
    [](const ::testing::TestParamInfo<PortalCase>& param) { return std::string(param.param.name); });

TEST_F(DBusServicesTest, NoCameraPortalIsNotAGrantAndNoWait) {
    // A desktop portal without the camera interface, and no portal at all.
    serve(std::make_unique<FakeInhibitPortal>(*service_), QStringLiteral("org.freedesktop.portal.Desktop"),
          QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::ExportAllSlots);
    const Scratch dev({".flatpak-info"});
    // The first round finds the portal's name owned by an object without the camera interface. The
    // name is given up at the end of that round, so the second finds no owner at all. Both must
    // end in false and unavailable, not in a wait for a Response.
    for (const char* which : {"a portal without cameras", "no portal"}) {
        SCOPED_TRACE(which);
        LinuxCameraPermission permission(*client_, {dev.path() / ".flatpak-info", dev.path(), answering({})});
        std::optional<bool> granted;
        bool remoteHanded = false;
        permission.setRemoteHandler([&](FileDescriptor) { remoteHanded = true; });
        permission.requestAccess([&](bool answer) { granted = answer; });
        ASSERT_TRUE(waitFor([&] { return granted.has_value(); }));
        EXPECT_FALSE(*granted);
        EXPECT_FALSE(remoteHanded);
        EXPECT_EQ(permission.lastOutcome(), PortalOutcome::unavailable);
        service_->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
}

TEST_F(DBusServicesTest, AQuestionNeverAnsweredEndsAtItsBound) {
    auto portal = std::make_unique<FakeCameraPortal>(*service_);
    // The method still replies with a request path, so from the client's side the question looks
    // properly asked; only the Response is missing.
    portal->answers = false;
    serve(std::move(portal), QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
          QDBusConnection::ExportAllSlots);
    const Scratch dev({".flatpak-info"});
    CameraPermissionOptions options{dev.path() / ".flatpak-info", dev.path(), answering({})};
    // Far below the five seconds of waitFor, so the end observed is the permission's own limit and
    // not the test's.
    options.answerTimeout = std::chrono::milliseconds(200);
    LinuxCameraPermission permission(*client_, options);
    std::optional<bool> granted;
    permission.requestAccess([&](bool answer) { granted = answer; });
    ASSERT_TRUE(waitFor([&] { return granted.has_value(); }));
    EXPECT_FALSE(*granted);
    EXPECT_EQ(permission.lastOutcome(), PortalOutcome::unavailable);
}

// The portal's inhibitions: the suspend flag for the sleep inhibitor, the idle flag for the idle
// timer, each with its reason, closed when released, also when released before the portal answered.
struct InhibitCase {
    // `make` is a factory because the lock needs a connection, and the private bus exists only
    // once the fixture has been set up.
    const char* name;
    uint flags;
    std::function<std::unique_ptr<PortalInhibitor>(QDBusConnection)> make;
};

class PortalInhibitTest : public DBusServicesTest, public ::testing::WithParamInterface<InhibitCase> {};

TEST_P(PortalInhibitTest, HeldWhileWantedAndClosedAfter) {
    auto& portal = serve(std::make_unique<FakeInhibitPortal>(*service_), QStringLiteral("org.freedesktop.portal.Desktop"),
                         QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::ExportAllSlots);
    const auto lock = GetParam().make(*client_);

    lock->setHeld(true);
    lock->setHeld(true);  // already asked: once only
    ASSERT_TRUE(waitFor([&] { return lock->holds(); }));
    // Checked after the lock is held, when the portal has handled the first request; a second call
    // from the repeated setHeld would raise it to 2.
    EXPECT_EQ(portal.inhibits, 1);
    EXPECT_EQ(portal.flags, GetParam().flags);
    EXPECT_EQ(portal.reason, QStringLiteral("Recording video"));
    EXPECT_EQ(portal.closed, 0);

    lock->setHeld(false);
    // holds() turns false at once, while the Close call reaches the request object later and is
    // waited for separately.
    EXPECT_FALSE(lock->holds());
    ASSERT_TRUE(waitFor([&] { return portal.closed == 1; }));

    // Released before the answer came: the inhibition the answer brings is closed at once.
    lock->setHeld(true);
    // Follows directly, with no events processed, so the request's answer is still outstanding.
    // The totals then have to match: two Inhibit calls and two closed requests, with nothing left
    // held.
    lock->setHeld(false);
    ASSERT_TRUE(waitFor([&] { return portal.closed == 2; }));
    EXPECT_EQ(portal.inhibits, 2);
    EXPECT_FALSE(lock->holds());
}

// Both kinds go through the same steps with the same reason and differ only in the flag, which the
// test compares with what the portal received.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PortalInhibitTest,
    ::testing::Values(InhibitCase{"Suspend", kInhibitSuspend,
                                  [](QDBusConnection bus) {
                                      return std::make_unique<PortalInhibitor>(bus, kInhibitSuspend,
                                                                               QStringLiteral("Recording video"));
                                  }},
                      InhibitCase{"Idle", kInhibitIdle,
                                  [](QDBusConnection bus) {
                                      return std::make_unique<PortalInhibitor>(bus, kInhibitIdle,
                                                                               QStringLiteral("Recording video"));
                                  }}),
    [](const ::testing::TestParamInfo<InhibitCase>& param) { return std::string(param.param.name); });

TEST_F(DBusServicesTest, SandboxedIdleTimerAndSleepInhibitorUseTheirPortalFlags) {
    auto& portal = serve(std::make_unique<FakeInhibitPortal>(*service_), QStringLiteral("org.freedesktop.portal.Desktop"),
                         QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::ExportAllSlots);
    PortalIdleTimer timer(*client_);
    timer.setIdleTimerDisabled(true);
    EXPECT_TRUE(timer.isIdleTimerDisabled());
    ASSERT_TRUE(waitFor([&] { return timer.holds(); }));
    EXPECT_EQ(portal.flags, uint{kInhibitIdle});
    timer.setIdleTimerDisabled(false);
    EXPECT_FALSE(timer.isIdleTimerDisabled());

    // Waits for the timer's request to be closed before the next inhibitor starts, so the counts
    // below rise in a known order.
    ASSERT_TRUE(waitFor([&] { return portal.closed == 1; }));
    EXPECT_EQ(portal.closedFlags, uint{kInhibitIdle});

    PortalSleepInhibitor sleep(*client_);
    sleep.setSleepInhibited(true);
    ASSERT_TRUE(waitFor([&] { return sleep.holds(); }));
    EXPECT_EQ(portal.flags, uint{kInhibitSuspend});

    // Both at once, as while recording: each its own request, and releasing one leaves the other.
    timer.setIdleTimerDisabled(true);
    ASSERT_TRUE(waitFor([&] { return timer.holds(); }));
    // Three in total: the timer's first request, the sleep inhibitor's, and the timer's second.
    // Each got a path of its own, so none took the place of another.
    EXPECT_EQ(portal.requestObjects, 3);
    sleep.setSleepInhibited(false);
    ASSERT_TRUE(waitFor([&] { return portal.closed == 2; }));
    // The flags of the last closed request tell which one ended. Here it is the sleep inhibitor's,
    // while the timer's stays open until its own release brings the count to 3.
    EXPECT_EQ(portal.closedFlags, uint{kInhibitSuspend});
    timer.setIdleTimerDisabled(false);
    ASSERT_TRUE(waitFor([&] { return portal.closed == 3; }));
    EXPECT_EQ(portal.closedFlags, uint{kInhibitIdle});
}

}  // namespace
}  // namespace velvane::platform::qt

#include "linux_services_test.moc"
