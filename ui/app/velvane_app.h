#pragma once

#include <functional>

#include "ui/cli/command_line.h"

class QQmlApplicationEngine;

namespace velvane::state {
class RecorderState;
}

namespace velvane::ui {

// Opens the application window and runs the event loop until it closes.
int runApplication(int argc, char** argv);
// The same as the command line asked: with `options.record`, the first preview starts a recording.
int runApplication(int argc, char** argv, const cli::WindowOptions& options);

// Called once the window is loaded, before the event loop runs: a benchmark uses it to watch and
// drive the very window a user gets.
using WindowHook = std::function<void(QQmlApplicationEngine& engine, state::RecorderState& recorder)>;
int runApplication(int argc, char** argv, const WindowHook& hook);

}  // namespace velvane::ui
