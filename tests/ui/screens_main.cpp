// Screen tests: Qt Quick Test on the offscreen platform, with the recorder state on the simulated
// platform (SimHarness, importable as VelvaneTest 1.0).
#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

#include "tests/ui/sim_harness.h"
#include "ui/app/screen_modules.h"
#include "ui/app/screen_types.h"

namespace {

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        velvane::ui::registerScreenTypes();
        qmlRegisterType<velvane::uitest::SimHarness>("VelvaneTest", 1, 0, "SimHarness");
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(velvane_screens, Setup)

#include "screens_main.moc"
