#include "ui/cli/commands.h"

#include <QCoreApplication>
#include <cstring>

namespace velvane::cli {

namespace {
struct Command {
    const char* name;
    int (*run)(const QStringList&);
};
constexpr Command kCommands[] = {
    {"cameras", runCamerasCommand},
    {"record", runRecordCommand},
    {"clips", runClipsCommand},
};
}  // namespace

bool isCommand(int argc, char** argv) {
    if (argc < 2) return false;
    for (const auto& command : kCommands) {
        if (std::strcmp(argv[1], command.name) == 0) return true;
    }
    return false;
}

int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velvane"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();  // program
    const QString name = args.takeFirst();
    for (const auto& command : kCommands) {
        if (name == QLatin1String(command.name)) return command.run(args);
    }
    return 2;
}

}  // namespace velvane::cli
