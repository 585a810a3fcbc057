#pragma once

// Waiting in the Qt event loop for the end-to-end tests, which drive RecorderState on the real
// platform: its callbacks arrive as queued events on the main thread.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace velvane::testing {

// Runs the event loop until the condition holds; false after `timeoutMs`.
inline bool runUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
    // Sleeps in the event loop between checks; the ticker wakes it to look again.
    QTimer ticker;
    ticker.start(20);
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for about this long.
inline void runFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    runUntil([&] { return timer.elapsed() >= milliseconds; }, milliseconds + 1000);
}

}  // namespace velvane::testing
