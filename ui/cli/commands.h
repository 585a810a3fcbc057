#pragma once

// The command line: `velvane cameras`, `velvane record`, `velvane clips`, `--help`, `--version`,
// and the window when there is no argument. Each command runs with a QCoreApplication already
// created and returns the process exit code.

#include "ui/cli/command_line.h"

namespace velvane::cli {

// Opens the window as `options` say; returns the exit code when it closes.
using WindowRunner = int (*)(int argc, char** argv, const WindowOptions& options);

// The whole program: parses the command line (usage errors exit 2 and never open the window),
// warns once about unusable environment values, then runs the command or, given a display, the
// window.
int runProgram(int argc, char** argv, WindowRunner openWindow);

int runCamerasCommand(const CamerasOptions& options);
int runRecordCommand(const RecordOptions& options);
int runClipsCommand(const ClipsOptions& options);

}  // namespace velvane::cli
