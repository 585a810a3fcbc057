#include "ui/app/quit_control.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

namespace velvane::ui {

using Phase = state::RecorderState::Phase;

QuitControl::QuitControl(state::RecorderState& recorder, platform::qt::ShutdownInhibitor& inhibitor,
                         std::chrono::milliseconds wait)
    : recorder_(recorder), inhibitor_(inhibitor) {
    giveUp_.setSingleShot(true);
    giveUp_.setInterval(wait);
    connect(&giveUp_, &QTimer::timeout, this, [this] {
        QTextStream(stderr) << "velvane: the recording is still being saved; quitting, the next start recovers it\n";
        exitNow(1);
    });
    exitNow = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };
    connect(&recorder_, &state::RecorderState::phaseChanged, this, [this] { phaseChanged(); });
    inhibitor_.onPrepare = [this] {
        // Shutting down or going to sleep: the recording ends and is saved, as when the window goes
        // to the background; the lock goes once it is saved.
        const Phase phase = recorder_.phase();
        if (phase == Phase::Starting || phase == Phase::Recording) recorder_.stop(true);
    };
}

void QuitControl::watchWindow(QWindow* window) {
    if (window != nullptr) window->installEventFilter(this);
}

bool QuitControl::eventFilter(QObject* watched, QEvent* event) {
    // Once the recording is saved the window may close: quitting closes it, and a quit whose close
    // is refused does not happen.
    if (event->type() == QEvent::Close && recorder_.phase() != Phase::Ready) {
        event->ignore();
        requestQuit(Source::window);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void QuitControl::requestQuit(Source source) {
    const bool bySignal = source == Source::signal;
    if (quitting_) {
        if (bySignal && signalled_) {
            QTextStream(stderr) << "velvane: interrupted again: quitting at once; the next start recovers the recording\n";
            exitNow(130);
        }
        signalled_ = signalled_ || bySignal;
        return;
    }
    quitting_ = true;
    signalled_ = bySignal;
    // A signal or the session ending asks for the process to end: once nothing is being recorded
    // it ends at once (the clip is on disk and synced; the system takes back the camera, the
    // inhibitors and the rest). Closing the window quits the ordinary way.
    ending_ = source != Source::window;
    const Phase phase = recorder_.phase();
    if (phase == Phase::Ready) {
        leave();
        return;
    }
    const char* why = bySignal ? "a signal" : source == Source::window ? "the window closing" : "the session ending";
    QTextStream(stderr) << "velvane: saving the recording before quitting (" << why << ")\n";
    if (phase == Phase::Starting || phase == Phase::Recording) recorder_.stop(false);
    giveUp_.start();
}

void QuitControl::leave() {
    giveUp_.stop();
    if (ending_) {
        exitNow(0);
        return;
    }
    // exit(), not quit(): a window of Qt 6 may refuse the close that quit() asks for first.
    QCoreApplication::exit(0);
}

void QuitControl::phaseChanged() {
    const Phase phase = recorder_.phase();
    inhibitor_.setHeld(phase != Phase::Ready);
    if (quitting_ && phase == Phase::Ready) {
        QTextStream(stderr) << "velvane: the recording is saved; quitting\n";
        leave();
    }
}

}  // namespace velvane::ui
