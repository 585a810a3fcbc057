#pragma once

// The command line: `velvane cameras`, `velvane record`, `velvane clips`. Each command runs with a
// QCoreApplication already created and returns the process exit code.

#include <QStringList>

namespace velvane::cli {

// True when argv names one of the commands below (argv[1]).
[[nodiscard]] bool isCommand(int argc, char** argv);

// Creates the core application and runs the command named by argv[1].
int run(int argc, char** argv);

// Arguments after the command name.
int runCamerasCommand(const QStringList& args);
int runRecordCommand(const QStringList& args);
int runClipsCommand(const QStringList& args);

}  // namespace velvane::cli
