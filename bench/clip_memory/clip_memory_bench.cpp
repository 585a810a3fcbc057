// Resident memory of a process that opens the clip detail view of one clip, plays it for a moment
// and closes it, again and again: the figure after 1, 10 and 50 openings, for a 1920 x 1080 and a
// 3840 x 2160 clip, each in a fresh process. A view that leaves nothing behind levels off after
// the first few openings. Needs a display with OpenGL (the player draws into the window as in the
// application), e.g.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/clip_memory/bench_clip_memory [--openings N]
//
// The parent process makes the two clips (H.264 in QuickTime, 2 s at 30 fps) in a temporary
// folder and runs itself once per clip (--clip PATH) so that the figures do not mix.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "platform/gst/capture/gst_capture_session.h"
#include "platform/gst/gst_platform.h"
#include "platform/gst/gst_ref.h"
#include "tests/support/test_movie.h"

Q_IMPORT_QML_PLUGIN(Velvane_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Velvane_StylePlugin)

namespace {

double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2) return -1;
    return static_cast<double>(fields[1].toLongLong()) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

int threadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Encodes a test card movie; false when it could not be made.
bool makeClip(const QString& path, int width, int height) {
    return velvane::testsupport::makeTestMovie(QFile::encodeName(path).toStdString(),
                                               {.frames = 60, .width = width, .height = height, .pattern = "smpte"}, 600);
}

// Runs the event loop until `done` or `timeoutMs`; false on time-out.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// One process, one clip: opens and closes the view `openings` times and prints the figures.
int measure(const QString& clip, int openings) {
    int argc = 1;
    char name[] = "bench_clip_memory";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    velvane::platform::gst::initializeGStreamer();
    velvane::platform::gst::mapFrameSizedBlocksOnTheirOwn();  // as the application's entry does

    QQuickView window;
    window.resize(390, 844);
    window.setColor(Qt::black);
    window.show();
    if (!runUntil([&] { return window.isExposed(); }, 10000)) {
        QTextStream(stderr) << "bench_clip_memory: the window did not show\n";
        return 1;
    }
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(window.engine());
    component.setData("import QtQuick\nimport Velvane.Library\nClipView { width: 390; height: 844 }", QUrl());
    if (!component.isReady()) {
        QTextStream(stderr) << "bench_clip_memory: " << component.errorString() << '\n';
        return 1;
    }
    const double start = residentMegabytes();
    const int startThreads = threadCount();
    std::printf("%s\n  before: %.0f MB, %d threads\n", qPrintable(QFileInfo(clip).fileName()), start, startThreads);
    for (int i = 1; i <= openings; ++i) {
        QVariantMap properties{{QStringLiteral("clip"), QVariantMap{{QStringLiteral("path"), clip}}}};
        auto* view = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties, window.engine()->rootContext()));
        if (view == nullptr) {
            QTextStream(stderr) << "bench_clip_memory: " << component.errorString() << '\n';
            return 1;
        }
        view->setParentItem(window.contentItem());
        auto* player = view->findChild<QObject*>(QStringLiteral("player"));
        const bool prerolled = runUntil([&] { return player->property("duration").toDouble() > 0; }, 60000);
        QMetaObject::invokeMethod(player, "play");
        const bool played = runUntil([&] { return player->property("position").toDouble() > 0.3; }, 60000);
        if (!prerolled || !played) {
            QTextStream(stderr) << "bench_clip_memory: opening " << i << " did not play (picture "
                                << player->property("hasPicture").toBool() << ", failed "
                                << player->property("failed").toBool() << ", length "
                                << player->property("duration").toDouble() << " s, at "
                                << player->property("position").toDouble() << " s)\n";
            return 1;
        }
        delete view;
        runUntil([] { return false; }, 200);  // deferred deletions, the streaming threads ending
        if (i == 1 || i == 10 || i == 50 || i == openings) {
            std::printf("  after %2d openings: %.0f MB (%+.0f), %d threads\n", i, residentMegabytes(),
                        residentMegabytes() - start, threadCount());
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int openings = 50;
    QString clip;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--openings") && i + 1 < argc) openings = QString::fromLocal8Bit(argv[++i]).toInt();
        if (arg == QLatin1String("--clip") && i + 1 < argc) clip = QString::fromLocal8Bit(argv[++i]);
    }
    if (openings < 1) openings = 1;
    if (!clip.isEmpty()) return measure(clip, openings);

    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    QTemporaryDir folder;
    const struct {
        const char* name;
        int width;
        int height;
    } clips[] = {{"1080p.mov", 1920, 1080}, {"4K.mov", 3840, 2160}};
    int status = 0;
    for (const auto& c : clips) {
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(c.name));
        if (!makeClip(path, c.width, c.height)) {
            std::fprintf(stderr, "bench_clip_memory: could not make %s\n", c.name);
            return 1;
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--clip"), path, QStringLiteral("--openings"), QString::number(openings)});
        constexpr int kChildBoundMs = 30 * 60 * 1000;
        if (!child.waitForFinished(kChildBoundMs)) {
            child.kill();
            child.waitForFinished(5000);
            status = 1;
        } else if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            status = 1;
        }
    }
    return status;
}
