#pragma once

#include <QLocale>

class QCoreApplication;
class QTranslator;

namespace velvane::ui {

// Makes the recorder state's types known to QML: RecorderState (uncreatable; its Phase and Position
// enumerations are what the screens compare with) in the Velvane.Recorder module, and the value
// types. Call once, before the first QML engine imports Velvane.Recorder.
void registerScreenTypes();

// Loads the translation of the screens' fixed texts for `locale` ("velvane_<language>.qm", shipped
// inside the application) and installs it; English, the texts as written, needs none. The
// translator belongs to the application afterwards. Returns whether one was installed.
bool installTranslation(QCoreApplication& application, const QLocale& locale = QLocale());

}  // namespace velvane::ui
