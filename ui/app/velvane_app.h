#pragma once

namespace velvane::ui {

// Opens the application window and runs the event loop until it closes.
int runApplication(int argc, char** argv);

}  // namespace velvane::ui
