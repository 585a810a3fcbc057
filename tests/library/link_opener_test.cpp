// Handing addresses to the desktop: what the screens say when nothing takes one (a fake opener
// that answers when told), and the real opener program's exit status, read without blocking and
// within a bound.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/qt/link_opener.h"
#include "ui/library/clip_controller.h"
#include "ui/privacy/support_links.h"

namespace velvane {
namespace {

using platform::qt::LinkOpener;
using platform::qt::LinkOutcome;
using platform::qt::ProcessLinkOpener;

// Keeps what it was asked to open; answers only when the test says so.
class FakeOpener final : public LinkOpener {
public:
    struct Request {
        QUrl url;
        Done done;
    };
    explicit FakeOpener(std::vector<Request>* requests) : requests_(requests) {}
    void open(const QUrl& url, Done done) override { requests_->push_back({url, std::move(done)}); }

private:
    std::vector<Request>* requests_;
};

TEST(ClipOpening, SaysSoOnlyWhenNothingOpensTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("A.mov"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    std::vector<FakeOpener::Request> requests;
    recordings::ClipController controller(std::make_unique<FakeOpener>(&requests));
    QSignalSpy failed(&controller, &recordings::ClipController::openFailed);

    // A file that is not there is not handed over at all.
    EXPECT_FALSE(controller.openWith(dir.filePath(QStringLiteral("gone.mov"))));
    EXPECT_TRUE(requests.empty());

    ASSERT_TRUE(controller.openWith(path));
    ASSERT_TRUE(controller.openWith(path));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, QUrl::fromLocalFile(path));
    EXPECT_EQ(failed.count(), 0);  // nothing said before the opener answers
    requests[0].done(LinkOutcome::Opened);
    EXPECT_EQ(failed.count(), 0);
    requests[1].done(LinkOutcome::NothingOpens);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), path);
}

TEST(SupportLinkOpening, NamesTheAddressNothingOpened) {
    std::vector<FakeOpener::Request> requests;
    privacy::SupportLinks links(std::make_unique<FakeOpener>(&requests));
    QSignalSpy failed(&links, &privacy::SupportLinks::openFailed);

    EXPECT_FALSE(links.open(QStringLiteral("not an address")));
    EXPECT_TRUE(requests.empty());

    const struct {
        QString address;
        QString shown;
    } cases[] = {
        {QStringLiteral("mailto:help@example.com"),
         QStringLiteral("No application can write an e-mail. Write to help@example.com.")},
        {QStringLiteral("https://example.com/support"),
         QStringLiteral("No application can open https://example.com/support.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        failed.clear();
        requests.clear();
        ASSERT_TRUE(links.open(c.address));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].url.toString(), c.address);
        requests[0].done(LinkOutcome::NothingOpens);
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(failed.at(0).at(0).toString(), c.address);
        EXPECT_EQ(links.failureText(c.address), c.shown);
    }
}

// The real opener: a program standing in for xdg-open, run as the desktop would run it.
class ProcessOpening : public ::testing::Test {
protected:
    QString program(const QByteArray& body) {
        const QString path = dir_.filePath(QStringLiteral("xdg-open"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // The outcome, waited for through the event loop (bounded); nullopt when none came.
    static std::optional<LinkOutcome> outcome(LinkOpener& opener, const QUrl& url, int* calls = nullptr) {
        std::optional<LinkOutcome> answer;
        int count = 0;
        opener.open(url, [&](LinkOutcome o) {
            answer = o;
            ++count;
        });
        EXPECT_FALSE(answer.has_value()) << "answered from inside open()";
        const QDeadlineTimer deadline(10000);
        while (!answer && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Whatever else might still come (a second answer) comes now.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (calls) *calls = count;
        return answer;
    }

    QTemporaryDir dir_;
};

TEST_F(ProcessOpening, ExitStatusDecides) {
    const QUrl url(QStringLiteral("mailto:help@example.com"));
    const struct {
        const char* name;
        QByteArray body;
        LinkOutcome expected;
    } cases[] = {
        {"opened", "exit 0", LinkOutcome::Opened},
        {"nothing handles it", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3",
         LinkOutcome::NothingOpens},
        {"killed", "kill -9 $$", LinkOutcome::NothingOpens},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessLinkOpener opener(program(c.body));
        int calls = 0;
        EXPECT_EQ(outcome(opener, url, &calls), c.expected);
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(ProcessOpening, TheAddressIsOneArgumentNotShellText) {
    const QString noted = dir_.filePath(QStringLiteral("noted"));
    ProcessLinkOpener opener(program("printf '%s|%s' \"$#\" \"$1\" > '" + QFile::encodeName(noted) + "'"));
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/a b;$(touch x)'.mov"));
    EXPECT_EQ(outcome(opener, url), LinkOutcome::Opened);
    QFile file(noted);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("1|") + url.toString(QUrl::FullyEncoded));
}

TEST_F(ProcessOpening, NoOpenerProgramMeansNothingOpens) {
    ProcessLinkOpener opener(dir_.filePath(QStringLiteral("missing")));
    EXPECT_EQ(outcome(opener, QUrl(QStringLiteral("https://example.com"))), LinkOutcome::NothingOpens);
}

// An opener that stays (a handler in the foreground) counts as started once the bound has passed,
// and answers once, not again when it ends.
TEST_F(ProcessOpening, AnOpenerThatStaysCountsAsStartedAfterTheBound) {
    ProcessLinkOpener opener(program("sleep 0.6; exit 3"), std::chrono::milliseconds(100));
    int calls = 0;
    EXPECT_EQ(outcome(opener, QUrl(QStringLiteral("https://example.com")), &calls), LinkOutcome::Opened);
    const QDeadlineTimer deadline(1500);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(calls, 1);
}

// Nothing is answered after the opener is gone, and destroying it does not wait for its child.
TEST_F(ProcessOpening, NoAnswerAfterDestruction) {
    bool answered = false;
    {
        ProcessLinkOpener opener(program("sleep 30"));
        opener.open(QUrl(QStringLiteral("https://example.com")), [&](LinkOutcome) { answered = true; });
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(answered);
}

// The opener's complaint does not reach Velvane's own error output.
TEST_F(ProcessOpening, TheOpenersComplaintStaysOffStderr) {
    QTemporaryFile captured;
    ASSERT_TRUE(captured.open());
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ::fflush(stderr);
    ::dup2(captured.handle(), STDERR_FILENO);
    {
        ProcessLinkOpener opener(program("echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3"));
        const auto answer = outcome(opener, QUrl(QStringLiteral("mailto:help@example.com")));
        ::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        EXPECT_EQ(answer, LinkOutcome::NothingOpens);
    }
    captured.seek(0);
    EXPECT_FALSE(captured.readAll().contains("no method available"));
}

}  // namespace
}  // namespace velvane
