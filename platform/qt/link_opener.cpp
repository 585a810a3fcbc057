/*
 * Runs one opener process per address and turns its exit, its failure to start or the passing of
 * the bound into a single queued answer. open() lists a Child in children_ before starting it; the
 * process signals then lead to finish(), which answers, and forget(), which drops the Child. A
 * timeout calls finish() alone, so the Child stays listed until its process ends.
 */
#include "platform/qt/link_opener.h"

#include <QObject>
#include <QProcess>
#include <QTimer>

namespace velvane::platform::qt {

struct ProcessLinkOpener::Child {
    QProcess process;
    QTimer bound;
    Done done;  // empty once answered
};

ProcessLinkOpener::ProcessLinkOpener(QString program, std::chrono::milliseconds bound)
    : program_(std::move(program)), bound_(bound) {}

ProcessLinkOpener::~ProcessLinkOpener() {
    // No answer after destruction; an opener still running is ended (what it started stays).
    for (auto& child : children_) {
        child->bound.stop();
        // Cut before the kill: waitForFinished() can emit finished(), whose handler would call
        // forget() and erase from children_ while this loop walks it.
        QObject::disconnect(&child->process, nullptr, nullptr, nullptr);
        if (child->process.state() != QProcess::NotRunning) {
            child->process.kill();
            child->process.waitForFinished(1000);
        }
    }
}

void ProcessLinkOpener::open(const QUrl& url, Done done) {
    auto owned = std::make_unique<Child>();
    Child* child = owned.get();
    child->done = std::move(done);
    children_.push_back(std::move(owned));

    child->process.setProgram(program_);
    child->process.setArguments({url.toString(QUrl::FullyEncoded)});
    child->process.setStandardInputFile(QProcess::nullDevice());
    child->process.setStandardOutputFile(QProcess::nullDevice());
    child->process.setStandardErrorFile(QProcess::nullDevice());
    child->bound.setSingleShot(true);
    child->bound.setInterval(bound_);

    QObject::connect(&child->process, &QProcess::finished, [this, child](int code, QProcess::ExitStatus status) {
        finish(child, status == QProcess::NormalExit && code == 0 ? LinkOutcome::Opened : LinkOutcome::NothingOpens);
        forget(child);
    });
    QObject::connect(&child->process, &QProcess::errorOccurred, [this, child](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;  // a crash or a kill ends in finished()
        finish(child, LinkOutcome::NothingOpens);
        forget(child);
    });
    // With a bound of 5000 ms, an exit with code 3 after 7 s no longer reaches the caller: Opened
    // was queued at 5 s and `done` is empty by then.
    QObject::connect(&child->bound, &QTimer::timeout, [this, child] { finish(child, LinkOutcome::Opened); });

    child->bound.start();
    child->process.start();
}

void ProcessLinkOpener::finish(Child* child, LinkOutcome outcome) {
    child->bound.stop();
    if (!child->done) return;
    // Answered from the event loop, never from inside open().
    QTimer::singleShot(0, &answers_, [done = std::move(child->done), outcome] { done(outcome); });
    // A moved-from std::function is in an unspecified state; this reset makes the emptiness test
    // above reliable.
    child->done = nullptr;
}

void ProcessLinkOpener::forget(Child* child) {
    // The process object is deleted from the event loop, not from inside its own signal.
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() != child) continue;
        QObject::disconnect(&child->process, nullptr, nullptr, nullptr);
        // Ownership leaves the list first, so that erase() does not destroy a QProcess that is
        // still emitting.
        auto owned = std::move(*it);
        children_.erase(it);
        QTimer::singleShot(0, [owned = std::shared_ptr<Child>(std::move(owned))] {});
        return;
    }
}

}  // namespace velvane::platform::qt
