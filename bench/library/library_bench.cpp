// Two figures of the recordings list, each as a ratio within one run:
//
// 1. The first screen: how long the list takes from being asked for (the folder read, the page
//    made) to its first frame with rows drawn, with 1,000 clips in the folder against an empty
//    folder. Each measurement is a fresh process (offscreen), the two folders taking turns.
// 2. The thumbnails' CPU cost: CPU seconds for one clip's picture (first frame, turned, scaled to
//    160 pixels) made by Velvane against `ffmpeg -frames:v 1 -vf scale=160:-2` of the same file,
//    batches taking turns, each with a cold cache.
//
//   build/bench/library/bench_library [--clips N] [--rounds N] [--thumbnails N]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>
#include <gst/gst.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/gst/gst_ref.h"
#include "recordings/clip_store.h"
#include "recordings/media/clip_media.h"
#include "state/qml_values.h"
#include "tests/support/test_movie.h"

// Runs as two kinds of process from one executable. The parent makes sample clips, fills one of
// two folders with copies, and starts itself once per folder and round; each child opens the list
// on its folder, prints a single number of milliseconds and exits. The parent collects those
// numbers, then measures thumbnails by the growth of CPU counters: its own for Velvane's code,
// which runs in-process, and its finished children's for ffmpeg. Values are stored in round order,
// so that equal indices belong to the same round when ratios are formed.
Q_IMPORT_QML_PLUGIN(Velvane_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Velvane_StylePlugin)

namespace {

// What the list needs of the recorder: its clips, re-read from the folder.
class BenchRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList clips READ clips NOTIFY clipsChanged)

public:
    // Reads nothing yet: clips stays empty until reloadClips is invoked, so the folder read can
    // fall inside the timed part of firstScreen.
    explicit BenchRecorder(QString documents) : documents_(std::move(documents)) {}
    [[nodiscard]] QVariantList clips() const { return clips_; }
    // Invokable by name from QML, since the page holds this object only as a QObject.
    Q_INVOKABLE void reloadClips() {
        clips_.clear();
        for (const auto& clip : velvane::recordings::clips(documents_.toStdString())) {
            clips_.append(QVariant::fromValue(velvane::state::ClipValue(clip)));
        }
        // Emitted once, after the whole list is rebuilt, so a binding on clips re-reads it one
        // time and not once per clip.
        emit clipsChanged();
    }

signals:
    void clipsChanged();

private:
    QString documents_;
    QVariantList clips_;
};

bool makeClip(const QString& path, int width, int height) {
    return velvane::testsupport::makeTestMovie(QFile::encodeName(path).toStdString(),
                                               {.frames = 60, .width = width, .height = height, .pattern = "ball"}, 600);
}

// Tests `done` before the first wait, so a condition that already holds returns true at once.
// processEvents comes back as soon as nothing is pending, so the loop polls and does not sleep;
// the time limit is looked at only between passes and can be overrun by one pass.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Child: one first screen of the list on `documents`; prints the milliseconds.
int firstScreen(const QString& documents) {
    int argc = 1;
    char name[] = "bench_library";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    velvane::state::registerValueTypes();
    QQuickView window;
    window.resize(390, 844);
    window.show();
    // The window must be on screen before the clock starts, otherwise its creation would count
    // towards the list's time.
    if (!runUntil([&] { return window.isExposed(); }, 10000)) return 1;
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    bool drawn = false;
    bool rowsThere = false;
    // A swap counts only if rowsThere was already set when it is handled; swaps of the still blank
    // window leave drawn false.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { drawn = rowsThere; });

    // From here on everything is timed: compiling the QML, creating the page, reading the folder
    // and drawing. Application and window start-up are left out.
    QElapsedTimer timer;
    timer.start();
    BenchRecorder recorder(documents);
    QQmlComponent component(window.engine());
    component.setData("import QtQuick\nimport Velvane.Library\nRecordingsList { width: 390; height: 844 }", QUrl());
    // The recorder goes in as an initial property, so it is set before the page's creation
    // completes; setting it afterwards would let bindings run first without one.
    auto* page = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("recorder"), QVariant::fromValue<QObject*>(&recorder)}}, window.engine()->rootContext()));
    if (page == nullptr) {
        QTextStream(stderr) << component.errorString();
        return 1;
    }
    // Without a visual parent the page would exist but not be part of the window's scene, and no
    // row would be drawn.
    page->setParentItem(window.contentItem());
    auto* list = page->findChild<QQuickItem*>(QStringLiteral("clipList"));
    auto* placeholder = page->findChild<QQuickItem*>(QStringLiteral("placeholder"));
    const bool ok = runUntil(
        [&] {
            QQuickItem* firstRow = nullptr;
            if (list->property("count").toInt() > 0) {
                // A count above zero only says that the model has entries. itemAtIndex returns
                // null until the delegate of row 0 has been created, so firstRow is the real test.
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, firstRow), Q_ARG(int, 0));
            }
            // An empty folder never gets a row; there the visible placeholder stands for the
            // finished screen.
            rowsThere = firstRow != nullptr || (recorder.clips().isEmpty() && placeholder->isVisible());
            // A scene that has stopped changing swaps no more frames, so one is requested;
            // otherwise drawn could stay false until the time-out.
            if (rowsThere && !drawn) window.update();
            return drawn;
        },
        60000);
    if (!ok) return 1;
    // The parent parses the child's entire standard output as one number, so nothing else may be
    // printed there. 84,250,000 ns comes out as 84.25.
    std::printf("%.2f\n", static_cast<double>(timer.nsecsElapsed()) / 1e6);
    return 0;
}

// User plus system time. RUSAGE_SELF covers all threads of this process; RUSAGE_CHILDREN covers
// only children that have ended and been waited for.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sorts its own copy: the caller's vector must keep its round order for the ratios. Seven values
// give the fourth smallest; 1, 2, 4, 9 give (2 + 4) / 2 = 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Needs at least one value, because the minimum and maximum are dereferenced; main keeps rounds at
// 1 or more.
void report(const char* what, const std::vector<double>& values, const char* unit) {
    std::printf("  %-34s median %8.2f %s  (min %.2f, max %.2f, %zu rounds)\n", what, median(values), unit,
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
                values.size());
}

}  // namespace

int main(int argc, char** argv) {
    int clipCount = 1000;
    int rounds = 7;
    int thumbnails = 10;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // Consumes the following argument by advancing i. With none left it gives an empty string,
        // which toInt turns into 0 and the callers' std::max into 1.
        const auto next = [&] { return i + 1 < argc ? QString::fromLocal8Bit(argv[++i]) : QString(); };
        // Returns before the QCoreApplication below is made: firstScreen creates a
        // QGuiApplication, and a process may hold only one application object.
        if (arg == QLatin1String("--first-screen")) return firstScreen(next());
        if (arg == QLatin1String("--clips")) clipCount = std::max(1, next().toInt());
        if (arg == QLatin1String("--rounds")) rounds = std::max(1, next().toInt());
        if (arg == QLatin1String("--thumbnails")) thumbnails = std::max(1, next().toInt());
    }
    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    QTemporaryDir root;
    const QString empty = root.filePath(QStringLiteral("empty"));
    const QString full = root.filePath(QStringLiteral("full"));
    QDir().mkpath(empty + QStringLiteral("/Recordings"));
    QDir().mkpath(full + QStringLiteral("/Recordings"));
    // The list's clips are small (the folder's size is not what is measured); the thumbnails' are
    // 1080p, as the recorder writes them by default.
    const QString sample = root.filePath(QStringLiteral("sample.mov"));
    const QString large = root.filePath(QStringLiteral("large.mov"));
    if (!makeClip(sample, 320, 240) || !makeClip(large, 1920, 1080)) {
        std::fprintf(stderr, "bench_library: could not make the sample clips\n");
        return 1;
    }
    // The sample is encoded once and copied under fresh UUID names, so a large clip count costs
    // file copies and not encodings.
    for (int i = 0; i < clipCount; ++i) {
        QFile::copy(sample, QStringLiteral("%1/Recordings/%2.mov").arg(full).arg(QString::fromStdString(velvane::recordings::newUUIDString())));
    }

    // 1. First screens, the folders taking turns, each in a fresh process and a cold cache.
    std::vector<double> emptyMs;
    std::vector<double> fullMs;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& documents : {empty, full}) {
            QTemporaryDir cache;
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
            child.setProcessEnvironment(environment);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-screen"), documents});
            // The limit lies above the child's own waits of 10 s and 60 s, so a list that never
            // appears normally ends as exit code 1 from the child.
            if (!child.waitForFinished(120000) || child.exitCode() != 0) {
                child.kill();
                child.waitForFinished(5000);
                std::fprintf(stderr, "bench_library: a first screen failed: %s\n", child.readAllStandardError().constData());
                return 1;
            }
            (documents == empty ? emptyMs : fullMs).push_back(child.readAllStandardOutput().trimmed().toDouble());
        }
    }
    std::printf("First screen of the recordings list (fresh process each, offscreen, 390 x 844):\n");
    report("empty folder", emptyMs, "ms");
    report(qPrintable(QStringLiteral("%1 clips").arg(clipCount)), fullMs, "ms");
    std::vector<double> ratios;
    // Pairs the two runs made one after the other: 120 ms full against 80 ms empty gives 1.5. Both
    // vectors gain one entry per round, so they are equally long.
    for (std::size_t i = 0; i < emptyMs.size(); ++i) ratios.push_back(fullMs[i] / emptyMs[i]);
    report("ratio (same round)", ratios, "x");

    // 2. Thumbnails: Velvane's against ffmpeg's, batches taking turns.
    std::vector<double> ours;
    std::vector<double> peer;
    // Copies of their own: each has its own cache entry.
    QStringList clipsToUse;
    for (int i = 0; i < thumbnails; ++i) {
        clipsToUse << root.filePath(QStringLiteral("large-%1.mov").arg(i));
        QFile::copy(large, clipsToUse.last());
    }
    for (int round = 0; round < rounds; ++round) {
        // New in each round, so no clip finds its picture from the round before. ffmpeg's output
        // goes here as well.
        QTemporaryDir cache;
        const double before = cpuSeconds(RUSAGE_SELF);
        for (int i = 0; i < thumbnails; ++i) {
            const QString clip = clipsToUse[i];
            if (velvane::recordings::cachedThumbnail(clip, cache.path().toStdString()).isNull()) {
                std::fprintf(stderr, "bench_library: no thumbnail\n");
                return 1;
            }
        }
        // CPU seconds of the batch to milliseconds per clip: 0.25 s over 10 clips is 25 ms.
        ours.push_back((cpuSeconds(RUSAGE_SELF) - before) / thumbnails * 1000);

        // The counter already contains the first-screen children and earlier ffmpeg runs, so only
        // its growth is used.
        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        for (int i = 0; i < thumbnails; ++i) {
            const QString clip = clipsToUse[i];
            QProcess ffmpeg;
            // All clips of a batch write the same peer.png; -y lets ffmpeg overwrite it without
            // asking.
            ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-y"),
                                                    QStringLiteral("-i"), clip, QStringLiteral("-frames:v"), QStringLiteral("1"),
                                                    QStringLiteral("-vf"), QStringLiteral("scale=160:-2"),
                                                    cache.filePath(QStringLiteral("peer.png"))});
            // Waiting here also reaps the process, which is what adds its CPU time to
            // RUSAGE_CHILDREN before the batch is read.
            if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
                std::fprintf(stderr, "bench_library: ffmpeg failed\n");
                return 1;
            }
        }
        peer.push_back((cpuSeconds(RUSAGE_CHILDREN) - childrenBefore) / thumbnails * 1000);
    }
    std::printf("CPU per thumbnail of a 1920 x 1080 clip (cold cache, %d per batch):\n", thumbnails);
    report("Velvane", ours, "ms");
    report("ffmpeg -frames:v 1 (whole process)", peer, "ms");
    std::vector<double> thumbRatios;
    for (std::size_t i = 0; i < ours.size(); ++i) thumbRatios.push_back(ours[i] / peer[i]);
    report("ratio (same round)", thumbRatios, "x");

    // And a thumbnail read back from the cache.
    QTemporaryDir warm;
    const QString clip = clipsToUse.first();
    (void)velvane::recordings::cachedThumbnail(clip, warm.path().toStdString());
    // Taken after the call that fills the cache, so making the picture is not counted. A growth of
    // 0.05 s over the 100 reads would print 0.500 ms.
    const double before = cpuSeconds(RUSAGE_SELF);
    for (int i = 0; i < 100; ++i) (void)velvane::recordings::cachedThumbnail(clip, warm.path().toStdString());
    std::printf("  %-34s %8.3f ms\n", "from the cache (100 reads)", (cpuSeconds(RUSAGE_SELF) - before) / 100 * 1000);
    return 0;
}

#include "library_bench.moc"
