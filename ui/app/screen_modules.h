#pragma once

// Brings in the static QML modules of every screen. Include it in exactly one source file of an
// executable that links them all (the application, the screen tests).
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Velvane_StylePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_RecorderPlugin)
Q_IMPORT_QML_PLUGIN(Velvane_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PrivacyPlugin)
Q_IMPORT_QML_PLUGIN(Velvane_AppPlugin)
