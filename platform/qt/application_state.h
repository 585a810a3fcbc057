#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

#include "platform/services.h"

namespace velvane::platform::qt {

// The application state from the window's state: the watched window shown and focused = active;
// shown but not focused = inactive; minimised or hidden (or the application hidden or suspended by
// the shell) = background. Without a GUI application (the command line) always active.
// Main thread only.
class QtApplicationState final : public QObject, public ApplicationStateSource {
    Q_OBJECT
    Q_PROPERTY(int state READ stateValue NOTIFY applicationStateChanged)

public:
    explicit QtApplicationState(QObject* parent = nullptr);

    [[nodiscard]] ApplicationState applicationState() override;

    // The application's main window; its visibility counts from now on. Call it once the window
    // is shown: a window not shown yet counts as hidden, that is background.
    void watch(QWindow* window);

    // The rule itself: Qt's application state, and whether a watched window is minimised or hidden.
    [[nodiscard]] static ApplicationState stateFor(Qt::ApplicationState qtState, bool windowConcealed);

signals:
    // Emitted when the state computed above changes.
    void applicationStateChanged(velvane::platform::ApplicationState state);

private:
    [[nodiscard]] int stateValue() { return static_cast<int>(applicationState()); }
    void update();

    QPointer<QWindow> window_;
    ApplicationState last_ = ApplicationState::active;
};

}  // namespace velvane::platform::qt
