#include <QTextStream>

#include "ui/cli/commands.h"

namespace velvane::cli {

int runCamerasCommand(const QStringList&) {
    QTextStream(stderr) << "velvane cameras: not available in this build yet\n";
    return 1;
}

}  // namespace velvane::cli
