/*
 * Drives and inspects a window from outside Qt by running the X11 tools xdotool and xprop on its
 * native window id. Each tool run blocks the calling thread until the tool exits or 10 seconds
 * pass, after which it is killed. A tool that cannot be started counts as a failure too.
 */
#include "tests/ui/window_tools.h"

#include <QProcess>
#include <QWindow>

namespace velvane::uitest {

bool WindowTools::xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    // The exit code means something only after a normal exit, so a crashed tool is ruled out
    // first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool WindowTools::minimize(QWindow* window) {
    return window != nullptr && xdotool({QStringLiteral("windowminimize"), QString::number(window->winId())});
}

bool WindowTools::restore(QWindow* window) {
    return window != nullptr && xdotool({QStringLiteral("windowactivate"), QString::number(window->winId())});
}

QStringList WindowTools::managerStates(QWindow* window) {
    if (window == nullptr) return {};
    QProcess process;
    process.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                            QStringLiteral("_NET_WM_STATE")});
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    // "_NET_WM_STATE(ATOM) = _NET_WM_STATE_FULLSCREEN, _NET_WM_STATE_HIDDEN"
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // Without the property xprop prints no '=', so an empty list means no states or a failed
    // query.
    if (equals < 0) return {};
    QStringList states;
    for (const QString& part : text.mid(equals + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        states.append(part.trimmed());
    }
    return states;
}

}  // namespace velvane::uitest
