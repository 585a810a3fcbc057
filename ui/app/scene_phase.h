#pragma once

#include <QObject>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace velvane::ui {

// The scene's phase as the main screen reacts to it: active (shown and focused), inactive (shown,
// not focused) or background (minimised, hidden, or the application suspended).
enum class ScenePhaseValue { active, inactive, background };

[[nodiscard]] ScenePhaseValue scenePhaseFor(Qt::ApplicationState application, QWindow::Visibility window);

// Turns the application state and the window's visibility into the scene phase, for QML. The
// screen binds both inputs and reacts to phaseChanged, which is emitted only on a real change.
class ScenePhase : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int applicationState READ applicationState WRITE setApplicationState NOTIFY inputsChanged)
    Q_PROPERTY(int windowVisibility READ windowVisibility WRITE setWindowVisibility NOTIFY inputsChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)

public:
    enum Phase { Active, Inactive, Background };
    Q_ENUM(Phase)

    explicit ScenePhase(QObject* parent = nullptr) : QObject(parent) {}

    [[nodiscard]] int applicationState() const { return application_; }
    void setApplicationState(int state);
    [[nodiscard]] int windowVisibility() const { return visibility_; }
    void setWindowVisibility(int visibility);
    [[nodiscard]] Phase phase() const { return phase_; }

signals:
    void inputsChanged();
    void phaseChanged();

private:
    void recompute();

    int application_ = Qt::ApplicationActive;
    int visibility_ = QWindow::Windowed;
    Phase phase_ = Active;
};

}  // namespace velvane::ui
