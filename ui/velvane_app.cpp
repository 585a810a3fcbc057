#include "ui/velvane_app.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTextStream>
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

int runApplication(int argc, char** argv) {
    // GStreamer's video item draws with OpenGL; the scene graph must use it too.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication::setApplicationName(QStringLiteral("velvane"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velvane"));
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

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
