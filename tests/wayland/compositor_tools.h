#pragma once

// What a Wayland screen test asks of the compositor it runs under (sway, started by
// sway_session.sh): screenshots of what the compositor shows (grim), the compositor's commands
// (swaymsg: workspaces, the scratchpad, full screen, outputs off), and what Qt itself reports about
// a window. Every command has a time limit. Main thread.

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QWindow;

namespace velvane::uitest {

class CompositorTools : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // True when the test runs in a sway session (SWAYSOCK set).
    Q_INVOKABLE static bool available();
    // Runs swaymsg with `arguments`; its standard output, or an empty text when it failed.
    Q_INVOKABLE static QString swaymsg(const QStringList& arguments);
    // A screenshot of the whole output as the compositor shows it, saved as `name`.png in the
    // session's folder (and copied to VELVANE_SCREENSHOT_DIR when that is set); its path, or an
    // empty text when grim failed.
    Q_INVOKABLE static QString screenshot(const QString& name);
    // The colour of one pixel of a screenshot; invalid outside it or when it cannot be read.
    Q_INVOKABLE static QColor pixel(const QString& screenshot, int x, int y);
    // How many pixels of the rectangle differ (by more than a small amount in any channel)
    // between two screenshots.
    Q_INVOKABLE static int differingPixels(const QString& first, const QString& second, int x, int y, int width, int height);
    // What Qt says of the window now: exposed, visibility, active, and the application's state.
    Q_INVOKABLE static QVariantMap windowReport(QWindow* window);
};

}  // namespace velvane::uitest
