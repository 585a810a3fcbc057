/*
 * Lets a screen test steer and inspect a sway session by running swaymsg and grim as child
 * processes. Both go through run(), which blocks the caller until the program ends or its time
 * limit passes. screenshot() hands back a file path, and pixel() and differingPixels() load that
 * file anew on each call, so no picture is kept in memory between calls. Failures come back as
 * values: an empty text, an invalid colour or -1.
 */
#include "tests/wayland/compositor_tools.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QWindow>

#include <cstdlib>

namespace velvane::uitest {

namespace {

constexpr int kCommandLimitMs = 10000;

// Runs a program to its end (bounded); its standard output, or nullopt when it failed.
bool run(const QString& program, const QStringList& arguments, QByteArray* output) {
    QProcess process;
    process.start(program, arguments);
    // Also false when the program could not be started, so a missing tool ends here too. After
    // kill() the second wait reaps the process before QProcess is destroyed.
    if (!process.waitForFinished(kCommandLimitMs)) {
        process.kill();
        process.waitForFinished(kCommandLimitMs);
        return false;
    }
    // Filled in even when the exit code is not 0, so the returned bool decides whether it counts.
    if (output != nullptr) *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

bool CompositorTools::available() { return !qEnvironmentVariableIsEmpty("SWAYSOCK"); }

QString CompositorTools::swaymsg(const QStringList& arguments) {
    QByteArray output;
    if (!run(QStringLiteral("swaymsg"), arguments, &output)) return {};
    return QString::fromUtf8(output);
}

QString CompositorTools::screenshot(const QString& name) {
    const QString folder = qEnvironmentVariable("VELVANE_SESSION_DIR", QDir::tempPath());
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!run(QStringLiteral("grim"), {path}, nullptr)) return {};
    const QString keep = qEnvironmentVariable("VELVANE_SCREENSHOT_DIR");
    if (!keep.isEmpty()) {
        const QString copy = keep + QLatin1Char('/') + name + QStringLiteral(".png");
        // QFile::copy does not overwrite, so a picture left by an earlier run has to go first.
        QFile::remove(copy);
        QFile::copy(path, copy);
    }
    return path;
}

QColor CompositorTools::pixel(const QString& screenshot, int x, int y) {
    const QImage image(screenshot);
    if (image.isNull() || !image.rect().contains(x, y)) return {};
    return image.pixelColor(x, y);
}

int CompositorTools::differingPixels(const QString& first, const QString& second, int x, int y, int width, int height) {
    const QImage a(first);
    const QImage b(second);
    // -1 keeps "cannot be compared" apart from 0, "no difference".
    if (a.isNull() || b.isNull() || a.size() != b.size()) return -1;
    // Clipped to the picture: x = -5 with width 10 checks columns 0 to 4. A rectangle wholly
    // outside gives 0.
    const QRect area = QRect(x, y, width, height).intersected(a.rect());
    int differing = 0;
    for (int row = area.top(); row <= area.bottom(); ++row) {
        for (int column = area.left(); column <= area.right(); ++column) {
            const QColor p = a.pixelColor(column, row);
            const QColor q = b.pixelColor(column, row);
            // One channel is enough: 100 against 124 still counts as equal, 100 against 125
            // differs. Alpha is not compared.
            if (std::abs(p.red() - q.red()) > 24 || std::abs(p.green() - q.green()) > 24 || std::abs(p.blue() - q.blue()) > 24) {
                ++differing;
            }
        }
    }
    return differing;
}

QVariantMap CompositorTools::windowReport(QWindow* window) {
    QVariantMap report;
    report.insert(QStringLiteral("applicationState"), static_cast<int>(QGuiApplication::applicationState()));
    if (window == nullptr) return report;
    report.insert(QStringLiteral("exposed"), window->isExposed());
    report.insert(QStringLiteral("visibility"), static_cast<int>(window->visibility()));
    report.insert(QStringLiteral("active"), window->isActive());
    report.insert(QStringLiteral("windowState"), static_cast<int>(window->windowStates()));
    return report;
}

}  // namespace velvane::uitest
