/*
 * Lets a recording be saved before the application ends. The first request quits at once when the
 * recorder is Ready; otherwise it stops the recorder and leaves the quitting to phaseChanged(),
 * with a timer as the upper limit. A further request sets the saving aside and exits at once.
 */
#include "ui/quit_control.h"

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
    : recorder_(recorder), inhibitor_(inhibitor), wait_(wait) {
    exitNow = [](int code) {
        // _Exit runs no destructors or exit handlers and may leave stdio buffers unwritten, so
        // they are flushed first.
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
    // While a recording is open the close is swallowed and the window stays; in Ready, with no
    // quit under way, it closes normally.
    if (event->type() == QEvent::Close && (quitting_ || recorder_.phase() != Phase::Ready)) {
        event->ignore();
        requestQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void QuitControl::requestQuit() {
    if (quitting_) {
        QTextStream(stderr) << "velvane: quitting at once; the next start recovers the recording\n";
        exitNow(130);
        return;
    }
    // Set before stop(), so that a change to Ready arriving during that call already finds the
    // flag and quits.
    quitting_ = true;
    const Phase phase = recorder_.phase();
    if (phase == Phase::Ready) {
        QCoreApplication::quit();
        return;
    }
    QTextStream(stderr) << "velvane: saving the recording before quitting\n";
    // In the remaining phases there is nothing to stop, only the change to Ready to wait for.
    if (phase == Phase::Starting || phase == Phase::Recording) recorder_.stop(false);
    QTimer::singleShot(wait_, this, [this] {
        QTextStream(stderr) << "velvane: the recording is still being saved; quitting, the next start recovers it\n";
        exitNow(1);
    });
}

void QuitControl::phaseChanged() {
    const Phase phase = recorder_.phase();
    inhibitor_.setHeld(phase != Phase::Ready);
    if (quitting_ && phase == Phase::Ready) QCoreApplication::quit();
}

}  // namespace velvane::ui
