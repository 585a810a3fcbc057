/*
 * Prepares the application for its screens: registers the types that QML names, has layers and
 * buttons answer assistive technology themselves, and installs a translation when one can be
 * loaded.
 */
#include "ui/app/screen_types.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QtQml/qqml.h>

#include "platform/qt/video_picture.h"
#include "state/qml_values.h"
#include "state/recorder_state.h"
#include "ui/app/button_accessible.h"
#include "ui/app/screen_layer.h"

namespace velvane::ui {

void registerScreenTypes() {
    state::registerValueTypes();
    ScreenLayer::installAccessibility();
    installButtonAccessibility();
    // The item that shows video: the platform's, used by the setup screen's preview.
    qmlRegisterType<platform::qt::VideoPicture>("Velvane.Recorder", 1, 0, "VideoPicture");
    // QML can name the type and its enumerations but not create one; trying to gives this message.
    qmlRegisterUncreatableType<state::RecorderState>(
        "Velvane.Recorder", 1, 0, "RecorderState", QStringLiteral("The recorder state is made by the application."));
}

bool installTranslation(QCoreApplication& application, const QLocale& locale) {
    auto* translator = new QTranslator(&application);
    if (!translator->load(locale, QStringLiteral("velvane"), QStringLiteral("_"), QStringLiteral(":/i18n"))) {
        // Deleted here, or the application would keep the empty translator as a child until it
        // ends.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace velvane::ui
