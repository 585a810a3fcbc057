#include "ui/app/velvane_app.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>
#include <cstdlib>
#include <optional>

#include "platform/gst/capture/gst_capture_session.h"
#include "platform/gst/gst_platform.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/shutdown_inhibitor.h"
#include "platform/qt/system_services.h"
#include "platform/qt/termination_signals.h"
#include "state/options.h"
#include "state/recorder_state.h"
#include "ui/app/quit_control.h"
#include "ui/app/screen_modules.h"
#include "ui/app/screen_types.h"
#include "ui/app/single_instance.h"

namespace velvane::ui {

namespace {

// How long the teardown waits for the capture queue to finish what it was doing (a session starting).
constexpr std::chrono::milliseconds kDrainBound{10000};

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
    engine.onFinished = [finished = std::move(engine.onFinished), milliseconds](engine::RecordingOutcome outcome) {
        QTimer::singleShot(milliseconds, QCoreApplication::instance(), [finished, outcome] { finished(outcome); });
    };
}

}  // namespace

namespace {

int runWindow(int argc, char** argv, const WindowHook& hook, const cli::WindowOptions* launch) {
    QGuiApplication::setApplicationName(QStringLiteral("velvane"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velvane"));
    // Shells match the window to its launcher entry, io.velvane.Velvane.desktop, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.velvane.Velvane"));
    QGuiApplication app(argc, argv);
    // A window already runs in this session: it takes the request, this process opens nothing.
    // (A window opened by a benchmark or a test through its hook stays out of this.)
    std::optional<SingleInstance> instance;
    if (launch) {
        instance.emplace(QDBusConnection::sessionBus());
        QString problem;
        switch (instance->claim(launch->record, kPeerAnswerBound, &problem)) {
        case InstanceClaim::owned: break;
        case InstanceClaim::noBus: instance.reset(); break;
        case InstanceClaim::handedOver: return 0;
        case InstanceClaim::peerSilent:
            QTextStream(stderr) << "velvane: a Velvane window already runs but did not answer within "
                                << kPeerAnswerBound.count() / 1000 << " s (" << problem << ")\n";
            return 1;
        }
    }
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("io.velvane.Velvane")));

    platform::gst::initializeGStreamer();
    platform::gst::mapFrameSizedBlocksOnTheirOwn();  // the window plays clips
    installTranslation(app);
    registerScreenTypes();

    // Ownership, in order of destruction from the bottom: the screens go first, then what ends the
    // window while recording, then the recorder state (and its engine, whose capture queue has
    // finished its work by then), then the platform and services it borrowed, the main queue last.
    platform::QtMainQueue mainQueue;
    platform::qt::SystemServices services;
    platform::gst::GstCapturePlatform platform;
    // In a sandbox the cameras are the ones the camera portal's PipeWire remote shows.
    services.camera().setRemoteHandler(
        [&platform](platform::FileDescriptor remote) { platform.devices().useCameraRemote(std::move(remote)); });
    services.camera().setVirtualCameraOnly(platform.devices().source() == platform::gst::CameraSource::virtualOnly);
    state::RecorderState recorder(platform, mainQueue, services.services());
    // Record waits for the live picture to reach the window, not only for the engine's word.
    recorder.setPictureRequired(true);
    delayFinishForScreenshots(recorder.engine());
    // The window dims the screen behind a recording, and splits recordings into parts, as the
    // user's options say.
    state::Options options;
    recorder.follow(options);
    struct DrainOnExit {
        engine::CaptureEngine& engine;
        ~DrainOnExit() { (void)engine.drain(kDrainBound); }
    } drainOnExit{recorder.engine()};
    platform::qt::ShutdownInhibitor inhibitor;
    QuitControl quitControl(recorder, inhibitor);
    // Ending without unwinding must not leave the screen dark.
    quitControl.exitNow = [&services, exit = std::move(quitControl.exitNow)](int code) {
        services.backlight().restoreNow();
        exit(code);
    };
    const auto signalWatcher = platform::qt::TerminationSignals::watch(&quitControl, [&quitControl](int) {
        quitControl.requestQuit(QuitControl::Source::signal);
    });
    // The session ending asks the application to save its work: the recording, that is.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &quitControl, [&quitControl, &recorder] {
        if (recorder.phase() != state::RecorderState::Phase::Ready) quitControl.requestQuit(QuitControl::Source::session);
    });

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({{QStringLiteral("recorder"), QVariant::fromValue<QObject*>(&recorder)},
                                 {QStringLiteral("options"), QVariant::fromValue<QObject*>(&options)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Velvane/App/MainWindow.qml")));
    if (engine.rootObjects().isEmpty()) {
        QTextStream(stderr) << "velvane: the window could not be made\n";
        return 1;
    }
    // The application state the recorder reads follows this window (minimised = background).
    services.applicationState().watch(qobject_cast<QWindow*>(engine.rootObjects().constFirst()));
    quitControl.watchWindow(qobject_cast<QWindow*>(engine.rootObjects().constFirst()));
    if (hook) hook(engine, recorder);
    if (launch && launch->record) {
        // The window's first preview comes up after this, from its appearance task.
        recorder.recordWhenReady();
    }
    if (instance) {
        auto* window = qobject_cast<QWindow*>(engine.rootObjects().constFirst());
        instance->interface().requests.activate = [window] {
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
            window->show();
            window->raise();
            window->requestActivate();
        };
        instance->interface().requests.record = [&recorder] { recorder.recordOnRequest(); };
    }
    const int code = QGuiApplication::exec();
    // Whatever arrives from now on finds no window to raise.
    if (instance) instance->interface().requests = {};
    // A window closed just as its preview came up: the pipeline thread may still be attaching the
    // preview to the video item, while the capture queue waits to stop the session. The screens
    // (and the item) go only once that is done.
    (void)recorder.engine().drain(kDrainBound);
    return code;
}

}  // namespace

int runApplication(int argc, char** argv) { return runApplication(argc, argv, WindowHook{}); }

int runApplication(int argc, char** argv, const cli::WindowOptions& options) {
    return runWindow(argc, argv, WindowHook{}, &options);
}

int runApplication(int argc, char** argv, const WindowHook& hook) { return runWindow(argc, argv, hook, nullptr); }

}  // namespace velvane::ui
