#pragma once

// SIGINT, SIGTERM and SIGHUP (what Ctrl+C, a logout or a shutdown and a closed terminal send) as
// notifications on the main thread.
//
// install() belongs at the very start of main(), before Qt and GStreamer start: from then on these
// signals no longer end the process. A signal that comes before anyone watches is kept, and handed to
// the first watcher as soon as its event loop runs. The handler only writes the signal's number into a
// pipe, which is all a signal handler may safely do; the pipe is the one piece of process-wide state,
// as a signal handler can reach nothing else.

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace velvane::platform::qt {

class TerminationSignals {
public:
    // Idempotent. Returns false when the pipe could not be made (the signals then act as before).
    static bool install();

    // Calls `onSignal` with each signal's number, on the thread of `context`'s event loop, while the
    // returned watcher lives. Installs first when that has not happened yet.
    class Watcher;
    [[nodiscard]] static std::unique_ptr<Watcher> watch(QObject* context, std::function<void(int signal)> onSignal);
};

class TerminationSignals::Watcher {
public:
    Watcher(int readFd, QObject* context, std::function<void(int)> onSignal);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace velvane::platform::qt
