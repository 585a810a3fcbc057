#include "ui/cli/commands.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>
#include <cstdlib>

#include "platform/qt/termination_signals.h"
#include "recordings/clip_store.h"
#include "ui/cli/clip_names.h"
#include "ui/cli/environment_check.h"
#include "ui/privacy/info_dictionary.h"

namespace velvane::cli {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

int runCommand(int argc, char** argv, const Invocation& invocation) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velvane"));
    // The window's string table, built into the application, holds the commands' few texts too.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(), QStringLiteral("velvane"), QStringLiteral("_"), QStringLiteral(":/i18n"))) {
        QCoreApplication::installTranslator(translator);
    }
    return std::visit(Overloaded{
                          [](const CamerasOptions& options) { return runCamerasCommand(options); },
                          [](const RecordOptions& options) { return runRecordCommand(options); },
                          [](const ClipsOptions& options) { return runClipsCommand(options); },
                          [](const auto&) { return kExitUsage; },
                      },
                      invocation);
}

}  // namespace

int runProgram(int argc, char** argv, WindowRunner openWindow) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto parsed = parseCommandLine(arguments);
    if (const auto* problem = std::get_if<UsageError>(&parsed)) {
        err << "velvane: " << problem->message << "\n" << usageText();
        return kExitUsage;
    }
    const Invocation& invocation = std::get<Invocation>(parsed);
    // The window and `velvane record` stop and save a recording on SIGINT, SIGTERM and SIGHUP: they
    // take those signals now, before Qt or GStreamer start, so that none ends the process meanwhile.
    if (std::holds_alternative<WindowOptions>(invocation) || std::holds_alternative<RecordOptions>(invocation)) {
        platform::qt::TerminationSignals::install();
    }
    if (std::holds_alternative<HelpRequest>(invocation)) {
        // The application object tells where the executable is, for the settings file's lookup.
        const QCoreApplication app(argc, argv);
        const FilesInUse files{
            printableName((recordings::documentsDirectory() / "Recordings").native()),
            privacy::infoDictionaryPath(),
        };
        out << helpText(files);
        return 0;
    }
    if (std::holds_alternative<VersionRequest>(invocation)) {
        out << versionText();
        return 0;
    }

    const EnvironmentLookup environment = processEnvironment();
    for (const QString& warning : environmentWarnings(environment)) err << "velvane: " << warning << "\n";
    // Before GStreamer loads any plugin, and before Qt starts a thread that could read the environment.
    for (const EnvironmentDefault& quiet : quietLoggingDefaults(environment)) ::setenv(quiet.name, quiet.value, 0);
    err.flush();

    if (std::holds_alternative<WindowOptions>(invocation)) {
        if (!hasDisplay(environment)) {
            err << "velvane: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Record from the command line instead, e.g. `velvane record --seconds 10`; see `velvane --help`.\n";
            return kExitUsage;
        }
        return openWindow(argc, argv, std::get<WindowOptions>(invocation));
    }
    return runCommand(argc, argv, invocation);
}

}  // namespace velvane::cli
