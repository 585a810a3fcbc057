#include <QTextStream>

#include "ui/cli/commands.h"

namespace velvane::cli {

int runClipsCommand(const QStringList&) {
    QTextStream(stderr) << "velvane clips: not available in this build yet\n";
    return 1;
}

}  // namespace velvane::cli
