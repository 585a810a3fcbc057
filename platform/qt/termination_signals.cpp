#include "platform/qt/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace velvane::platform::qt {

namespace {

// The pipe the handler writes to. Set once by install(), before any handler can run, and never
// closed: signals may come until the very end of the process.
std::atomic<int> gWriteFd{-1};
std::atomic<int> gReadFd{-1};

void handle(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(gWriteFd.load(std::memory_order_relaxed), &byte, 1);
    errno = saved;
}

}  // namespace

bool TerminationSignals::install() {
    if (gReadFd.load() >= 0) return true;
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) return false;
    gWriteFd = fds[1];
    gReadFd = fds[0];
    struct sigaction action {};
    action.sa_handler = &handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    return true;
}

std::unique_ptr<TerminationSignals::Watcher> TerminationSignals::watch(QObject* context,
                                                                       std::function<void(int)> onSignal) {
    if (!install()) return nullptr;
    return std::make_unique<Watcher>(gReadFd.load(), context, std::move(onSignal));
}

TerminationSignals::Watcher::Watcher(int readFd, QObject* context, std::function<void(int)> onSignal)
    : notifier_(std::make_unique<QSocketNotifier>(readFd, QSocketNotifier::Read)) {
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, context, [readFd, onSignal = std::move(onSignal)] {
        std::array<unsigned char, 16> received{};
        ssize_t n = 0;
        while ((n = ::read(readFd, received.data(), received.size())) > 0) {
            for (ssize_t i = 0; i < n; ++i) onSignal(received[static_cast<std::size_t>(i)]);
        }
    });
}

// Signals that come after this stay in the pipe for the next watcher.
TerminationSignals::Watcher::~Watcher() = default;

}  // namespace velvane::platform::qt
