// Screen tests: Qt Quick Test on the offscreen platform, with the recorder state on the simulated
// platform (SimHarness, importable as VelvaneTest 1.0).
#include <QQmlEngine>
#include <QFile>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>

#include "tests/ui/sim_harness.h"
#include "ui/app/screen_modules.h"
#include "ui/app/screen_types.h"

namespace {

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        // The clips' pictures and lengths are remembered in a cache of the test's own.
        if (cache_.isValid()) qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_.path()));
        velvane::ui::registerScreenTypes();
        qmlRegisterType<velvane::uitest::SimHarness>("VelvaneTest", 1, 0, "SimHarness");
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }

private:
    QTemporaryDir cache_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(velvane_screens, Setup)

#include "screens_main.moc"
