#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace velvane::ui {

// The scene's phase as the main screen reacts to it: active (shown and focused), inactive (shown,
// not focused) or background (minimised, hidden, or the application suspended).
enum class ScenePhaseValue { active, inactive, background };

[[nodiscard]] ScenePhaseValue scenePhaseFor(Qt::ApplicationState application, QWindow::Visibility window);

// Turns the application state and the window's visibility into the scene phase, for QML. The
// screen binds both inputs and reacts to phaseChanged, which is emitted only on a real change.
//
// The window coming up is not a change: before it is first shown it counts as hidden, and once
// shown it may be unfocused for a moment. So the phase is followed silently while the application
// is launching, that is until the scene is first active; phaseChanged is emitted from then on, and
// also when a window that was shown goes to the background before it was ever active (minimised
// during the launch).
class ScenePhase : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int applicationState READ applicationState WRITE setApplicationState NOTIFY inputsChanged)
    Q_PROPERTY(int windowVisibility READ windowVisibility WRITE setWindowVisibility NOTIFY inputsChanged)
    // The window whose visibility is followed (the visibility it announces with each change); null
    // while the screen is in no window, which counts as hidden.
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)

public:
    enum Phase { Active, Inactive, Background };
    Q_ENUM(Phase)

    explicit ScenePhase(QObject* parent = nullptr) : QObject(parent) {}

    [[nodiscard]] int applicationState() const { return application_; }
    void setApplicationState(int state);
    [[nodiscard]] int windowVisibility() const { return visibility_; }
    void setWindowVisibility(int visibility);
    [[nodiscard]] QWindow* window() const { return window_.data(); }
    void setWindow(QWindow* window);
    [[nodiscard]] Phase phase() const { return phase_; }
    // True until the scene was first active (or shown, then sent to the background).
    [[nodiscard]] bool launching() const { return launching_; }

signals:
    void inputsChanged();
    void phaseChanged();
    void windowChanged();

private:
    void recompute();

    // Nothing is known before the first inputs arrive: not shown, not focused.
    int application_ = Qt::ApplicationInactive;
    int visibility_ = QWindow::Hidden;
    Phase phase_ = Background;
    bool launching_ = true;
    bool shown_ = false;  // the window has been shown (some visibility other than hidden or minimised)
    QPointer<QWindow> window_;
};

}  // namespace velvane::ui
