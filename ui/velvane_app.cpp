#include "ui/velvane_app.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>
#include <cstdlib>
#include <QtQml/qqmlextensionplugin.h>

#include "platform/gst/gst_capture_session.h"
#include "platform/gst/gst_platform.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/system_services.h"
#include "state/recorder_state.h"
#include "ui/screen_types.h"

Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_RecordingsPlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PrivacyPlugin)

namespace velvane::ui {

namespace {

// A screenshot aid, off unless VELVANE_DEBUG_FINISH_DELAY_MS is set: the recorder state hears that a
// recording finished only this many milliseconds after it did (the file is complete and in place
// already), so that the short "saving" moment of the recording screen can be photographed.
void delayFinishForScreenshots(engine::CaptureEngine& engine) {
    const char* text = std::getenv("VELVANE_DEBUG_FINISH_DELAY_MS");
    if (text == nullptr || *text == '\0') return;
    bool ok = false;
    const int milliseconds = QString::fromLocal8Bit(text).toInt(&ok);
    if (!ok || milliseconds <= 0) return;
    QTextStream(stderr) << "velvane: recordings report their finish " << milliseconds << " ms late (VELVANE_DEBUG_FINISH_DELAY_MS)\n";
    engine.onFinished = [finished = std::move(engine.onFinished), milliseconds](platform::OptionalError error) {
        QTimer::singleShot(milliseconds, QCoreApplication::instance(), [finished, error] { finished(error); });
    };
}

}  // namespace

int runApplication(int argc, char** argv) {
    // GStreamer's video item draws with OpenGL; the scene graph must use it too.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication::setApplicationName(QStringLiteral("velvane"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velvane"));
    // Shells match the window to its launcher entry, io.velvane.Velvane.desktop, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.velvane.Velvane"));
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("io.velvane.Velvane")));

    platform::gst::initializeGStreamer();
    // Loading GStreamer's qml6 plugin registers the video item's QML type; without it the preview
    // shows an empty picture, and everything else still works.
    if (!platform::gst::registerPreviewItemType()) {
        QTextStream(stderr) << "velvane: no live preview (GStreamer's qml6glsink is missing: install gstreamer1.0-qt6)\n";
    }
    installTranslation(app);
    registerScreenTypes();

    // Ownership, in order of destruction from the bottom: the screens go first, then the recorder
    // state (and its engine), then the platform and services it borrowed.
    platform::QtMainQueue mainQueue;
    platform::qt::SystemServices services;
    platform::gst::GstCapturePlatform platform;
    state::RecorderState recorder(platform, mainQueue, services.services());
    delayFinishForScreenshots(recorder.engine());

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({{QStringLiteral("recorder"), QVariant::fromValue<QObject*>(&recorder)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Velvane/VelvaneApp.qml")));
    if (engine.rootObjects().isEmpty()) {
        QTextStream(stderr) << "velvane: the window could not be made\n";
        return 1;
    }
    // The application state the recorder reads follows this window (minimised = background).
    services.applicationState().watch(qobject_cast<QWindow*>(engine.rootObjects().constFirst()));
    return QGuiApplication::exec();
}

}  // namespace velvane::ui
