#pragma once

// Handing an address (a file, a web page, "mailto:") to the desktop's handler for it, and learning
// whether anything took it. Main thread only.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <list>
#include <memory>

class QProcess;
class QTimer;

namespace velvane::platform::qt {

enum class LinkOutcome {
    Opened,       // a handler took the address (or is still starting after the bound)
    NothingOpens  // no handler: the opener could not start, or gave up with an error
};

class LinkOpener {
public:
    using Done = std::function<void(LinkOutcome)>;

    virtual ~LinkOpener() = default;

    // Starts handing `url` over and returns at once. `done` is called once, later, from the event
    // loop, unless the opener is destroyed first (then never).
    virtual void open(const QUrl& url, Done done) = 0;
};

// Runs the desktop's opener program ("xdg-open", found through PATH) with the address as its only
// argument; no shell is involved. Its exit status says whether anything took the address; one that
// is still running after `bound` counts as opened (a handler that stays in the foreground) and is
// no longer waited for. Its output is discarded: the user hears of a failure on screen.
class ProcessLinkOpener final : public LinkOpener {
public:
    static constexpr std::chrono::milliseconds kDefaultBound{5000};

    explicit ProcessLinkOpener(QString program = QStringLiteral("xdg-open"),
                               std::chrono::milliseconds bound = kDefaultBound);
    ~ProcessLinkOpener() override;
    ProcessLinkOpener(const ProcessLinkOpener&) = delete;
    ProcessLinkOpener& operator=(const ProcessLinkOpener&) = delete;

    void open(const QUrl& url, Done done) override;

private:
    struct Child;
    void finish(Child* child, LinkOutcome outcome);
    void forget(Child* child);

    QString program_;
    std::chrono::milliseconds bound_;
    std::list<std::unique_ptr<Child>> children_;
    QObject answers_;  // answers not yet delivered die with it
};

}  // namespace velvane::platform::qt
