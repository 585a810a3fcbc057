// Screen tests in a real window (run inside window_session: a virtual display with a window
// manager): Qt Quick Test with OpenGL, the recorder state on the simulated platform (SimHarness)
// or on the real one with the live preview (LiveHarness); WindowTools minimises and restores
// through the window manager. Importable as VelvaneTest 1.0.
#include <QQmlEngine>
#include <QFile>
#include <QTemporaryDir>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

#include "platform/gst/capture/gst_capture_session.h"
#include "platform/gst/gst_platform.h"
#include "tests/ui/live_harness.h"
#include "tests/ui/sim_harness.h"
#include "tests/ui/window_tools.h"
#include "tests/wayland/compositor_tools.h"
#include "ui/app/screen_modules.h"
#include "ui/app/screen_types.h"

namespace {

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        // The clips' pictures and lengths are remembered in a cache of the test's own.
        if (cache_.isValid()) qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_.path()));
        velvane::platform::gst::initializeGStreamer();
        velvane::ui::registerScreenTypes();
        qmlRegisterType<velvane::uitest::SimHarness>("VelvaneTest", 1, 0, "SimHarness");
        qmlRegisterType<velvane::uitest::LiveHarness>("VelvaneTest", 1, 0, "LiveHarness");
        qmlRegisterType<velvane::uitest::WindowTools>("VelvaneTest", 1, 0, "WindowTools");
        qmlRegisterType<velvane::uitest::CompositorTools>("VelvaneTest", 1, 0, "CompositorTools");
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }

private:
    QTemporaryDir cache_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(velvane_windows, Setup)

#include "window_main.moc"
