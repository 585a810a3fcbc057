#pragma once

#include <QObject>
#include <QStringList>

class QWindow;

namespace velvane::uitest {

// What a person does to a window through the window manager, for the screen tests that run in a
// desktop session of their own (window_session): minimise it, and bring it back from the task bar.
// Restoring through the manager keeps the states it remembers (full screen, maximised), as a
// person's click on the task bar does; QWindow::showNormal() would clear them.
class WindowTools : public QObject {
    Q_OBJECT

public:
    explicit WindowTools(QObject* parent = nullptr) : QObject(parent) {}

    // xdotool windowminimize / windowactivate (the EWMH requests); true when xdotool succeeded.
    Q_INVOKABLE static bool minimize(QWindow* window);
    Q_INVOKABLE static bool restore(QWindow* window);
    // The window's states as the window manager keeps them (_NET_WM_STATE atom names).
    Q_INVOKABLE static QStringList managerStates(QWindow* window);

private:
    static bool xdotool(const QStringList& arguments);
};

}  // namespace velvane::uitest
