#pragma once

#include <functional>

class QQmlApplicationEngine;

namespace velvane::state {
class RecorderState;
}

namespace velvane::ui {

// Opens the application window and runs the event loop until it closes.
int runApplication(int argc, char** argv);

// Called once the window is loaded, before the event loop runs: a benchmark uses it to watch and
// drive the very window a user gets.
using WindowHook = std::function<void(QQmlApplicationEngine& engine, state::RecorderState& recorder)>;
int runApplication(int argc, char** argv, const WindowHook& hook);

}  // namespace velvane::ui
