// Qt Quick tests of the recordings list, the clip detail view and the privacy-and-support page.
// Run with -input on a tst_*.qml file; with screenshots.qml (under a display with OpenGL) it takes
// the pictures for the documentation instead.

#include <QQmlEngine>
#include <QFile>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>
#include <gst/gst.h>

#include "platform/gst/gst_platform.h"
#include "state/qml_values.h"
#include "tests/library/library_fixture.h"

// The pages, and the style module with the sheet they are tested inside as well.
Q_IMPORT_QML_PLUGIN(Velvane_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PrivacyPlugin)
Q_IMPORT_QML_PLUGIN(Velvane_RecorderPlugin)
Q_IMPORT_QML_PLUGIN(Velvane_StylePlugin)

namespace velvane::library_test {

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        // The settings the screens remember (the folder of the last copy) stay with this run.
        if (config_.isValid()) qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        // The clips' pictures and lengths are remembered in a cache of the test's own.
        if (cache_.isValid()) qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_.path()));
        platform::gst::initializeGStreamer();
        platform::gst::mapFrameSizedBlocksOnTheirOwn();  // as the application's entry does
        state::registerValueTypes();
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterType<TestRecorder>("LibraryTest", 1, 0, "TestRecorder");
        qmlRegisterSingletonType<LibraryFixture>("LibraryTest", 1, 0, "Fixture",
                                                 [](QQmlEngine*, QJSEngine*) -> QObject* { return new LibraryFixture; });
    }

private:
    QTemporaryDir config_;
    QTemporaryDir cache_;
};

}  // namespace velvane::library_test

QUICK_TEST_MAIN_WITH_SETUP(library_screens, velvane::library_test::Setup)

#include "screens_main.moc"
