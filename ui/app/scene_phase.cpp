#include "ui/app/scene_phase.h"

#include "platform/qt/application_state.h"
#include "state/recording_log.h"

namespace velvane::ui {

ScenePhaseValue scenePhaseFor(Qt::ApplicationState application, QWindow::Visibility window) {
    // The same rule the recorder state's application-state service follows, so that the screen and
    // the state never disagree about being in the background.
    const bool concealed = window == QWindow::Hidden || window == QWindow::Minimized;
    switch (platform::qt::QtApplicationState::stateFor(application, concealed)) {
    case platform::ApplicationState::active:
        return ScenePhaseValue::active;
    case platform::ApplicationState::inactive:
        return ScenePhaseValue::inactive;
    case platform::ApplicationState::background:
        return ScenePhaseValue::background;
    }
    return ScenePhaseValue::inactive;
}

void ScenePhase::setApplicationState(int state) {
    if (state == application_) return;
    application_ = state;
    emit inputsChanged();
    recompute();
}

void ScenePhase::setWindowVisibility(int visibility) {
    if (visibility == visibility_) return;
    visibility_ = visibility;
    if (visibility != QWindow::Hidden && visibility != QWindow::Minimized) shown_ = true;
    emit inputsChanged();
    recompute();
}

void ScenePhase::setWindow(QWindow* window) {
    if (window == window_) return;
    if (window_) disconnect(window_, nullptr, this, nullptr);
    window_ = window;
    // The value the signal carries: reading the window's property from a binding has been seen to
    // lag one change behind under a window manager.
    if (window_) {
        connect(window_, &QWindow::visibilityChanged, this,
                [this](QWindow::Visibility visibility) { setWindowVisibility(visibility); });
    }
    emit windowChanged();
    setWindowVisibility(window_ ? window_->visibility() : QWindow::Hidden);
}

void ScenePhase::recompute() {
    Phase next = Active;
    switch (scenePhaseFor(static_cast<Qt::ApplicationState>(application_),
                          static_cast<QWindow::Visibility>(visibility_))) {
    case ScenePhaseValue::active:
        next = Active;
        break;
    case ScenePhaseValue::inactive:
        next = Inactive;
        break;
    case ScenePhaseValue::background:
        next = Background;
        break;
    }
    if (launching_) {
        // The launch ends silently when the scene is first active; a shown window sent to the
        // background before that is a real change.
        const bool sentAway = shown_ && next == Background;
        if (next != Active && !sentAway) {
            phase_ = next;
            return;
        }
        launching_ = false;
        if (!sentAway) {
            qCDebug(state::recordingLog) << "scene phase first seen:" << next;
            phase_ = next;
            return;
        }
    }
    if (next == phase_) return;
    qCDebug(state::recordingLog) << "scene phase" << phase_ << "->" << next << "(application state"
                                 << static_cast<Qt::ApplicationState>(application_) << "window"
                                 << static_cast<QWindow::Visibility>(visibility_) << ")";
    phase_ = next;
    emit phaseChanged();
}

}  // namespace velvane::ui
