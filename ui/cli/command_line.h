#pragma once

// Velvane's command line, parsed in one place: the window (no arguments), one of the commands
// `cameras`, `record` and `clips` with their options, `--help` or `--version`. Anything else is a
// usage error: the caller prints it with the usage text and exits 2, and never opens the window.

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "engine/video_mode.h"
#include "platform/capture.h"

namespace velvane::cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// `velvane` alone: the window; `velvane --record` (the launcher's "Start recording"): the window,
// recording at once with the default camera and mode and the remembered options.
struct WindowOptions {
    bool record = false;
};

// `velvane cameras [--json]`
struct CamerasOptions {
    bool json = false;
};

// `velvane record [--camera rear|front] [--mode WxH@FPS] [--seconds N] [--sound] [--split DURATION]
// [--keep SIZE]`
struct RecordOptions {
    platform::CameraPosition camera = platform::CameraPosition::back;
    std::optional<engine::VideoMode> mode;
    std::optional<double> seconds;  // of recorded video; until interrupted when absent
    bool sound = false;
    std::optional<std::chrono::seconds> split;  // in parts of this length; one movie when absent
    std::optional<std::uint64_t> keepBytes;     // only the latest parts within this; implies parts
};

// The part length `--keep` alone asks for.
inline constexpr std::chrono::minutes kDefaultPartLength{5};

// `velvane clips [--json]`
struct ClipsOptions {
    bool json = false;
};

// `--help` (or `-h`) anywhere: the help text, exit 0.
struct HelpRequest {};

// `--version`: the version, exit 0.
struct VersionRequest {};

using Invocation =
    std::variant<WindowOptions, CamerasOptions, RecordOptions, ClipsOptions, HelpRequest, VersionRequest>;

// What is wrong with a command line, in one line (without the program name).
struct UsageError {
    QString message;
};

// `arguments` are those after the program name.
[[nodiscard]] std::variant<Invocation, UsageError> parseCommandLine(const QStringList& arguments);

// The synopsis, one line per form, each starting with "usage: " or the same indentation (a long form
// goes on in a line indented further).
[[nodiscard]] QString usageText();

// Where this copy of Velvane keeps its things, as the help shows them.
struct FilesInUse {
    QString recordingsFolder;
    QString settingsFile;  // empty when none is found
};

// The full help: synopsis, commands, options, environment, files, exit codes.
[[nodiscard]] QString helpText(const FilesInUse& files);

// "velvane 0.1.0"
[[nodiscard]] QString versionText();

}  // namespace velvane::cli
