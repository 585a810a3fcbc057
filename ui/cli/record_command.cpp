#include <QTextStream>

#include "ui/cli/commands.h"

namespace velvane::cli {

int runRecordCommand(const QStringList&) {
    QTextStream(stderr) << "velvane record: not available in this build yet\n";
    return 1;
}

}  // namespace velvane::cli
