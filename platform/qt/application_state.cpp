/*
 * Reduces Qt's application state and the watched window's visibility to one state. A change of
 * either leads to update(), which computes the result afresh and emits only when it differs from
 * last_. applicationState() computes on demand and leaves last_ alone.
 */
#include "platform/qt/application_state.h"

#include <QGuiApplication>

namespace velvane::platform::qt {

namespace {

QGuiApplication* guiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }

}  // namespace

QtApplicationState::QtApplicationState(QObject* parent) : QObject(parent) {
    if (QGuiApplication* app = guiApplication()) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &QtApplicationState::update);
    }
    last_ = applicationState();
}

ApplicationState QtApplicationState::stateFor(Qt::ApplicationState qtState, bool windowConcealed) {
    // Concealment outranks Qt's answer: ApplicationActive with a minimised window still gives
    // background.
    if (windowConcealed) return ApplicationState::background;
    switch (qtState) {
    case Qt::ApplicationActive: return ApplicationState::active;
    case Qt::ApplicationInactive: return ApplicationState::inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended: return ApplicationState::background;
    }
    return ApplicationState::inactive;
}

ApplicationState QtApplicationState::applicationState() {
    if (guiApplication() == nullptr) return ApplicationState::active;
    bool concealed = false;
    // The pointer turns null once the window is destroyed; Qt's state alone then decides.
    if (window_) {
        const QWindow::Visibility visibility = window_->visibility();
        concealed = visibility == QWindow::Hidden || visibility == QWindow::Minimized;
    }
    return stateFor(QGuiApplication::applicationState(), concealed);
}

void QtApplicationState::watch(QWindow* window) {
    // Otherwise the earlier window would keep triggering update(), and watching one window twice
    // would connect it twice.
    if (window_) disconnect(window_, nullptr, this, nullptr);
    window_ = window;
    if (window_) connect(window_, &QWindow::visibilityChanged, this, &QtApplicationState::update);
    update();
}

void QtApplicationState::update() {
    const ApplicationState now = applicationState();
    if (now == last_) return;
    last_ = now;
    emit applicationStateChanged(now);
}

}  // namespace velvane::platform::qt
