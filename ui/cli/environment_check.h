#pragma once

// The environment variables Velvane reads, checked once when it starts: a value that cannot be
// used is not silently ignored; the warning says which value is used instead. The parts that read
// the variables fall back to the same defaults on their own.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velvane::cli {

// The value of an environment variable, nullopt when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
[[nodiscard]] EnvironmentLookup processEnvironment();

// One line per unusable value, starting with the variable's name.
[[nodiscard]] QStringList environmentWarnings(const EnvironmentLookup& lookup);

// What Velvane sets in its own environment before any library starts, each a variable the user has
// not set: third-party libraries' logging brought down to errors. libcamera (reached through
// GStreamer's libcamerasrc) otherwise prints its warnings and information lines, in colour, on
// every start. A level the user chose is left as it is.
struct EnvironmentDefault {
    const char* name;
    const char* value;
};
[[nodiscard]] std::vector<EnvironmentDefault> quietLoggingDefaults(const EnvironmentLookup& lookup);

// True when the window has somewhere to go: a display (X11 or Wayland), or a Qt platform chosen
// explicitly (QT_QPA_PLATFORM, e.g. offscreen).
[[nodiscard]] bool hasDisplay(const EnvironmentLookup& lookup);

}  // namespace velvane::cli
