#include "ui/velvane_app.h"

#include <QGuiApplication>
#include <QTextStream>

namespace velvane::ui {

int runApplication(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTextStream(stderr) << "velvane: the application window is not built yet; try 'velvane cameras'\n";
    return 1;
}

}  // namespace velvane::ui
