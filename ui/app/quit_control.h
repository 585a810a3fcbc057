#pragma once

// How the window ends while something is being recorded. A request to quit (the window closed,
// SIGTERM, SIGINT or SIGHUP, the session ending) stops the recording as Stop does, waits for the file
// to be saved, at most `wait`, and then quits (after a signal or the session ending, the process ends
// right there, without tearing the screens down); a second signal, or a wait that runs out, ends the
// process at once (what was recorded is on disk in fragments, and the next start recovers it). The
// system's shutdown and sleep get the same courtesy: a logind delay inhibitor is held while anything
// is being recorded, and their announcement stops the recording as leaving the foreground does.
// Main thread.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

#include "platform/qt/shutdown_inhibitor.h"
#include "state/recorder_state.h"

class QWindow;

namespace velvane::ui {

class QuitControl : public QObject {
public:
    // Well beyond the movie output's own limit for a finish that makes no progress at all (10 s): a
    // finish that does progress, on a loaded machine, gets its time.
    static constexpr std::chrono::milliseconds kQuitWait{25000};

    QuitControl(state::RecorderState& recorder, platform::qt::ShutdownInhibitor& inhibitor,
                std::chrono::milliseconds wait = kQuitWait);

    // Close requests of this window while recording become quit requests.
    void watchWindow(QWindow* window);
    // `why` is said on standard error. A repeated request from a signal ends the process at once;
    // the window closed again, or the session asking again, only waits on.
    enum class Source { signal, window, session };
    void requestQuit(Source source);

    // Ends the process without running anything else (replaceable for tests).
    std::function<void(int code)> exitNow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void phaseChanged();
    void leave();

    state::RecorderState& recorder_;
    platform::qt::ShutdownInhibitor& inhibitor_;
    QTimer giveUp_;  // the wait for the save, stopped once it is saved
    bool quitting_ = false;
    bool signalled_ = false;
    bool ending_ = false;  // a signal or the session: the process ends once nothing is recorded
};

}  // namespace velvane::ui
