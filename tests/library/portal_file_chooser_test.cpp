// The desktop's file chooser through the portal, against a stand-in portal on a private bus of our
// own: what the chooser is asked, and each of its answers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "ui/library/portal_file_chooser.h"
#include "tests/support/private_bus.h"

namespace velvane::recordings {
namespace {

using velvane::testing::PrivateBus;

// Runs the event loop until `done` holds or five seconds pass (a bound for a stuck bus, not a
// timing assumption: the loop wakes on every event).
template <class Predicate>
bool waitFor(Predicate done) {
    // The predicate is tested before the deadline, so a condition that already holds returns true
    // without running any events. With no event to wake the loop, each wait ends after 50 ms,
    // which lets the deadline be noticed.
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The portal's FileChooser: remembers what it was asked and answers as told, after its reply as
// a real portal does (the user chooses later).
class FakeFileChooser : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    // A QDBusConnection is a handle to a shared connection, so this copy answers on the same
    // connection the object is registered on.
    explicit FakeFileChooser(QDBusConnection bus) : bus_(std::move(bus)) {}

    // Tests set `response` and `uris` before calling saveFile, since SaveFile reads them when the
    // request arrives. The default 0 means a choice was made; the cancel cases use 1 and 2.
    uint response = 0;
    QStringList uris;
    int requests = 0;
    QString title;
    QVariantMap options;

public slots:
    // D-Bus callers reach this slot by its name and argument types, so changing either breaks the
    // match with the chooser's call.
    QDBusObjectPath SaveFile(const QString& /*parentWindow*/, const QString& t, const QVariantMap& o) {
        ++requests;
        title = t;
        options = o;
        // message() is valid only while the slot handles a D-Bus call, so it is passed on here.
        // The uris entry is sent even when the list is empty.
        return velvane::testing::answerPortalRequest(this, bus_, message(), o, response,
                                                     {{QStringLiteral("uris"), uris}});
    }

private:
    QDBusConnection bus_;
};

// What the chooser answered.
struct Answers {
    std::optional<QUrl> chosen;
    int cancelled = 0;
    int unavailable = 0;

    // Connect before saveFile: without a bus, `unavailable` is emitted inside that call. The
    // lambdas hold `this` and no receiver object ends the connections, so an Answers must stay in
    // place while the chooser can emit.
    void listen(PortalFileChooser& chooser) {
        QObject::connect(&chooser, &PortalFileChooser::chosen, [this](const QUrl& file) { chosen = file; });
        QObject::connect(&chooser, &PortalFileChooser::cancelled, [this] { ++cancelled; });
        QObject::connect(&chooser, &PortalFileChooser::unavailable, [this] { ++unavailable; });
    }
    // A chosen file and nothing else gives 1 + 0 + 0 = 1. Zero means no answer yet, which is what
    // the waits look for.
    [[nodiscard]] int count() const { return (chosen ? 1 : 0) + cancelled + unavailable; }
};

class PortalFileChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.available()) GTEST_SKIP() << "dbus-daemon is not available";
        // Portal and chooser get separate connections, so requests and answers cross the bus as
        // between two programs.
        service_ = std::make_unique<QDBusConnection>(bus_.connect(QStringLiteral("velvane-test-portal")));
        client_ = std::make_unique<QDBusConnection>(bus_.connect(QStringLiteral("velvane-test-client")));
        ASSERT_TRUE(service_->isConnected());
        ASSERT_TRUE(client_->isConnected());
    }

    // Kept out of SetUp so that a test can leave the portal's name without an owner. It uses
    // EXPECT because ASSERT cannot return from a function with a result.
    FakeFileChooser& servePortal() {
        portal_ = std::make_unique<FakeFileChooser>(*service_);
        EXPECT_TRUE(service_->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        EXPECT_TRUE(service_->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal_.get(),
                                             QDBusConnection::ExportAllSlots));
        return *portal_;
    }

    // Members are destroyed in reverse order: the portal object first, then the connections, and
    // the bus they depend on last.
    PrivateBus bus_;
    std::unique_ptr<QDBusConnection> service_;
    std::unique_ptr<QDBusConnection> client_;
    std::unique_ptr<FakeFileChooser> portal_;
};

TEST_F(PortalFileChooserTest, ProposesTheNameAndSaysSave) {
    FakeFileChooser& portal = servePortal();
    portal.uris = {QStringLiteral("file:///home/someone/Videos/Beach%20walk.mov")};
    PortalFileChooser chooser(*client_, nullptr);
    Answers answers;
    answers.listen(chooser);

    chooser.saveFile(QStringLiteral("Save a copy…"), QStringLiteral("1C9E.mov"),
                     QUrl::fromLocalFile(QStringLiteral("/home/someone/Videos")), QStringLiteral("Save"));
    // The answer needs the event loop, which has not run since the call, so the chooser must still
    // be busy.
    EXPECT_TRUE(chooser.busy());
    ASSERT_TRUE(waitFor([&] { return answers.count() > 0; }));
    ASSERT_TRUE(answers.chosen.has_value());
    EXPECT_EQ(answers.chosen->toLocalFile(), QStringLiteral("/home/someone/Videos/Beach walk.mov"));
    EXPECT_EQ(answers.count(), 1);
    EXPECT_FALSE(chooser.busy());

    EXPECT_EQ(portal.requests, 1);
    EXPECT_EQ(portal.title, QStringLiteral("Save a copy…"));
    EXPECT_EQ(portal.options.value(QStringLiteral("current_name")).toString(), QStringLiteral("1C9E.mov"));
    EXPECT_EQ(portal.options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Save"));
    // The path has 20 characters and the zero makes 21. The length is given explicitly because
    // QByteArray would otherwise stop before the zero and the comparison would fail.
    EXPECT_EQ(portal.options.value(QStringLiteral("current_folder")).toByteArray(),
              QByteArray("/home/someone/Videos", 21));  // with its terminating zero byte
}

struct ResponseCase {
    const char* name;
    uint response;
    QStringList uris;
};

// Anything but a chosen local file is no choice.
TEST_F(PortalFileChooserTest, EveryOtherAnswerIsACancel) {
    FakeFileChooser& portal = servePortal();
    const ResponseCase cases[] = {
        {"the user cancelled", 1, {}},
        {"the portal ended it", 2, {}},
        {"chosen, but no file", 0, {}},
        {"chosen, but not a local file", 0, {QStringLiteral("https://example.org/a.mov")}},
    };
    for (const ResponseCase& c : cases) {
        portal.response = c.response;
        portal.uris = c.uris;
        // A new chooser and new Answers for each case start the counters at zero, while the one
        // portal serves all the cases.
        PortalFileChooser chooser(*client_, nullptr);
        Answers answers;
        answers.listen(chooser);
        chooser.saveFile(QStringLiteral("Save a copy…"), QStringLiteral("A.mov"), QUrl(), QStringLiteral("Save"));
        ASSERT_TRUE(waitFor([&] { return answers.count() > 0; })) << c.name;
        EXPECT_EQ(answers.cancelled, 1) << c.name;
        EXPECT_FALSE(answers.chosen.has_value()) << c.name;
        EXPECT_FALSE(chooser.busy()) << c.name;
    }
}

TEST_F(PortalFileChooserTest, NoPortalOnTheBusIsUnavailable) {
    PortalFileChooser chooser(*client_, nullptr);
    Answers answers;
    answers.listen(chooser);
    chooser.saveFile(QStringLiteral("Save a copy…"), QStringLiteral("A.mov"), QUrl(), QStringLiteral("Save"));
    // The bus itself works here, so the failure may arrive only through the event loop, unlike in
    // the tests without a bus.
    ASSERT_TRUE(waitFor([&] { return answers.count() > 0; }));
    EXPECT_EQ(answers.unavailable, 1);
    EXPECT_EQ(answers.count(), 1);
    EXPECT_FALSE(chooser.busy());
}

TEST(PortalFileChooserWithoutBus, IsUnavailableAtOnce) {
    // No connection was opened under this name, so the handle is disconnected. The checks follow
    // without running events, which requires the answer to come from within saveFile.
    PortalFileChooser chooser(QDBusConnection(QStringLiteral("velvane-test-no-bus")), nullptr);
    Answers answers;
    answers.listen(chooser);
    chooser.saveFile(QStringLiteral("Save a copy…"), QStringLiteral("A.mov"), QUrl(), QStringLiteral("Save"));
    EXPECT_EQ(answers.unavailable, 1);
    EXPECT_FALSE(chooser.busy());
}

// A session without a bus: nothing is asked (the D-Bus library would otherwise launch a bus of its
// own for the display, and leave it running).
TEST(PortalFileChooserWithoutBus, SessionWithoutABusIsUnavailableAtOnce) {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The runtime folder is redirected too, because the session bus can also be found through a
    // socket there when the address is unset.
    qputenv("XDG_RUNTIME_DIR", "/nonexistent/velvane-test-runtime");
    // Constructed only after the environment has changed, so that it meets the session without a
    // bus.
    PortalFileChooser chooser;
    Answers answers;
    answers.listen(chooser);
    chooser.saveFile(QStringLiteral("Save a copy…"), QStringLiteral("A.mov"), QUrl(), QStringLiteral("Save"));
    // EXPECT lets the test go on after a failure; an ASSERT would return before the environment is
    // restored for later tests.
    EXPECT_EQ(answers.unavailable, 1);
    EXPECT_FALSE(chooser.busy());
    if (!address.isNull()) qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // A null value means the variable was unset before, so it is removed again rather than set to
    // an empty string.
    if (runtime.isNull()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
}

}  // namespace
}  // namespace velvane::recordings

#include "portal_file_chooser_test.moc"
