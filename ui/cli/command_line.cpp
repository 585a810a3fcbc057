/*
 * Turns the argument list into one typed invocation or a usage error, and writes the usage, help
 * and version texts. A request for help is looked for first; then the leading argument picks the
 * window, the version or a command, whose parser gets the rest. The command parsers share one
 * walker that separates names from values and refuses stray words, while a callback judges each
 * option. The first problem ends the parsing and travels up as text until it is wrapped as a usage
 * error. The syntax is spelled out again in the usage and help texts, which must change with it.
 */
#include "ui/cli/command_line.h"

#include <QRegularExpression>
#include <algorithm>

namespace velvane::cli {

namespace {

// One option of a command: its name, and whether it takes a value (`--name VALUE` or
// `--name=VALUE`).
struct Option {
    // Keeps its leading dashes, since the handlers compare against names such as `--json`.
    QString name;
    // Absent and empty differ: `--mode=` carries an empty value, which the option's own check then
    // refuses, while a lone `--mode` makes the walker look at the next argument.
    std::optional<QString> value;
};

// Splits `--name=value`; leaves everything else whole.
Option splitOption(const QString& argument) {
    // The first `=` splits, so a value may contain more of them. Requiring a position above 2
    // leaves at least one character of name after the dashes; `--=x` stays whole.
    const qsizetype equals = argument.indexOf(u'=');
    if (argument.startsWith(QLatin1String("--")) && equals > 2) {
        return {argument.left(equals), argument.mid(equals + 1)};
    }
    return {argument, std::nullopt};
}

bool isHelp(const QString& argument) { return argument == QLatin1String("--help") || argument == QLatin1String("-h"); }

// Walks a command's arguments: each is an option; `handle` returns a problem or nothing.
// `takesValue` says which options need a value, taken from `=` or the next argument.
template <typename Handle, typename TakesValue>
std::optional<QString> walkOptions(const QString& command, const QStringList& arguments, TakesValue takesValue,
                                   Handle handle) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        Option option = splitOption(arguments[i]);
        // Commands take no positional arguments, and a bare `--` has no special meaning here, so
        // both are refused like any stray word.
        if (!option.name.startsWith(u'-') || option.name == QLatin1String("-") ||
            option.name == QLatin1String("--")) {
            return QStringLiteral("%1: unexpected argument “%2”").arg(command, arguments[i]);
        }
        if (takesValue(option.name)) {
            if (!option.value) {
                if (i + 1 >= arguments.size()) return QStringLiteral("%1: %2 needs a value").arg(command, option.name);
                // Moving `i` on keeps the value from being read as an option of its own. It is
                // taken even when it starts with a dash: `--camera --sound` hands `--sound` to the
                // camera check, which refuses it.
                option.value = arguments[++i];
            }
        } else if (option.value) {
            return QStringLiteral("%1: %2 takes no value").arg(command, option.name);
        }
        // Options are handled in the order given, so a repeated one overwrites the earlier value.
        if (auto problem = handle(option)) return problem;
    }
    return std::nullopt;
}

// The options of `cameras` and `clips`: only --json.
std::optional<QString> parseJsonOnly(const QString& command, const QStringList& arguments, bool& json) {
    // No option takes a value here, so the walker itself refuses `--json=1` before the callback
    // runs.
    return walkOptions(
        command, arguments, [](const QString&) { return false; },
        [&](const Option& option) -> std::optional<QString> {
            if (option.name == QLatin1String("--json")) {
                json = true;
                return std::nullopt;
            }
            return QStringLiteral("%1: unknown option %2").arg(command, option.name);
        });
}

// `--split`: whole seconds, minutes or hours (`90s`, `10m`, `1h`; a bare number is seconds), at
// most a day.
std::optional<std::chrono::seconds> parseDuration(const QString& value) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,9})([smh]?)$"));
    const auto match = pattern.match(value);
    if (!match.hasMatch()) return std::nullopt;
    const QString unit = match.captured(2);
    // An absent unit is captured as an empty string and falls through to seconds.
    const long long scale = unit == QLatin1String("h") ? 3600 : unit == QLatin1String("m") ? 60 : 1;
    const long long seconds = match.captured(1).toLongLong() * scale;  // nine digits times 3600 fit
    // Checked after scaling, so the limit is the same in every unit: `24h` is 86400 and passes,
    // `1441m` is 86460 and does not. Zero is refused too.
    if (seconds <= 0 || seconds > 24 * 3600) return std::nullopt;
    return std::chrono::seconds(seconds);
}

// `--keep`: whole MiB or GiB (`500M`, `4G`; a bare number is MiB), as bytes.
std::optional<std::uint64_t> parseSize(const QString& value) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,19})([MmGg]?)$"));
    const auto match = pattern.match(value);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const std::uint64_t count = match.captured(1).toULongLong(&ok);
    // Only G shifts by 30; M and a missing unit both shift by 20, so `500M` and `500` each give
    // 524288000 bytes.
    const int shift = match.captured(2).compare(QLatin1String("G"), Qt::CaseInsensitive) == 0 ? 30 : 20;
    // The bound is tested before shifting, because a shift would silently drop the high bits. For
    // G the largest count is 2^34 - 1.
    if (!ok || count == 0 || count > (UINT64_MAX >> shift)) return std::nullopt;
    return count << shift;
}

std::variant<Invocation, UsageError> parseRecord(const QStringList& arguments) {
    RecordOptions options;
    // This list must name each option whose branch below reads `value`. One left out would be
    // refused when written with `=`, and otherwise reach its branch with an empty value.
    const auto takesValue = [](const QString& name) {
        return name == QLatin1String("--camera") || name == QLatin1String("--mode") ||
               name == QLatin1String("--seconds") || name == QLatin1String("--split") ||
               name == QLatin1String("--keep");
    };
    const auto problem = walkOptions(
        QStringLiteral("record"), arguments, takesValue, [&](const Option& option) -> std::optional<QString> {
            // Empty for options without a value; for those listed above, the walker has already
            // made sure that one is present.
            const QString value = option.value.value_or(QString());
            if (option.name == QLatin1String("--sound")) {
                options.sound = true;
            } else if (option.name == QLatin1String("--camera")) {
                if (value == QLatin1String("rear") || value == QLatin1String("back")) {
                    options.camera = platform::CameraPosition::back;
                } else if (value == QLatin1String("front")) {
                    options.camera = platform::CameraPosition::front;
                } else {
                    return QStringLiteral("record: --camera takes rear or front");
                }
            } else if (option.name == QLatin1String("--mode")) {
                // The digit limits keep each number well inside an int. `1920x1080@30` yields
                // width 1920, height 1080 and 30 fps; whether the camera offers that mode is not
                // checked here.
                static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})[x×](\\d{1,5})@(\\d{1,4})$"));
                const auto match = pattern.match(value);
                if (!match.hasMatch()) {
                    return QStringLiteral("record: --mode takes WIDTHxHEIGHT@FPS, for example 1920x1080@30");
                }
                options.mode = engine::VideoMode{{match.captured(1).toInt(), match.captured(2).toInt()},
                                                 match.captured(3).toInt()};
            } else if (option.name == QLatin1String("--seconds")) {
                bool ok = false;
                const double seconds = value.toDouble(&ok);
                // Written as a negated comparison so that NaN, which is not greater than 0, is
                // refused as well; infinity fails the upper limit. Fractions such as 0.5 are
                // allowed.
                if (!ok || !(seconds > 0) || seconds > 24 * 3600) {
                    return QStringLiteral("record: --seconds takes a positive number of seconds (at most 86400)");
                }
                options.seconds = seconds;
            } else if (option.name == QLatin1String("--split")) {
                // The parser's empty result doubles as the failure mark. It never passes for "no
                // split", because the error returned next discards `options`.
                options.split = parseDuration(value);
                if (!options.split) {
                    return QStringLiteral(
                        "record: --split takes a whole positive number of seconds, minutes or hours, for example "
                        "90s, 10m or 1h (at most 24h)");
                }
            } else if (option.name == QLatin1String("--keep")) {
                options.keepBytes = parseSize(value);
                if (!options.keepBytes) {
                    return QStringLiteral(
                        "record: --keep takes a whole positive size in MiB or GiB, for example 500M or 4G (a bare "
                        "number is MiB)");
                }
            } else {
                return QStringLiteral("record: unknown option %1").arg(option.name);
            }
            return std::nullopt;
        });
    // Options may be half filled when a problem comes back, so they are dropped. Settling the part
    // length only after the whole walk lets `--split` and `--keep` come in either order.
    if (problem) return UsageError{*problem};
    // A cap deletes parts, so it needs some.
    if (options.keepBytes && !options.split) options.split = kDefaultPartLength;
    return Invocation{options};
}

}  // namespace

// Expects the arguments without the program's name, since the first one is read as the command.
std::variant<Invocation, UsageError> parseCommandLine(const QStringList& arguments) {
    // Help wins wherever it stands, so that `velvane record --help` explains instead of recording;
    // an argument that is a value (`--mode --help`) is not taken for it, which is fine: help is
    // what was meant.
    if (std::any_of(arguments.begin(), arguments.end(), isHelp)) return Invocation{HelpRequest{}};
    if (arguments.isEmpty()) return Invocation{WindowOptions{}};

    // Taking the first element relies on the empty list having been answered above.
    const QString& first = arguments.first();
    const QStringList rest = arguments.mid(1);
    // Compared whole and only in first place: `--record` opens the window, while `record` without
    // dashes is the command that runs without one.
    if (first == QLatin1String("--record")) {
        if (!rest.isEmpty()) return UsageError{QStringLiteral("--record takes no arguments")};
        return Invocation{WindowOptions{true}};
    }
    if (first == QLatin1String("--version")) {
        if (!rest.isEmpty()) return UsageError{QStringLiteral("--version takes no arguments")};
        return Invocation{VersionRequest{}};
    }
    if (first == QLatin1String("cameras")) {
        CamerasOptions options;
        // The command's name is passed along to prefix the message, as in "clips: unknown option
        // --x".
        if (auto problem = parseJsonOnly(first, rest, options.json)) return UsageError{*problem};
        return Invocation{options};
    }
    if (first == QLatin1String("clips")) {
        ClipsOptions options;
        if (auto problem = parseJsonOnly(first, rest, options.json)) return UsageError{*problem};
        return Invocation{options};
    }
    if (first == QLatin1String("record")) return parseRecord(rest);
    // Reached only by options not recognised above. The value is cut from the message, so
    // `--foo=1` is reported as `--foo`.
    if (first.startsWith(u'-')) return UsageError{QStringLiteral("unknown option %1").arg(splitOption(first).name)};
    return UsageError{QStringLiteral("unknown command “%1”").arg(first)};
}

// Also the opening of the full help, so it must end with a newline.
QString usageText() {
    return QStringLiteral(
        "usage: velvane [--record]          open the window (and start recording at once)\n"
        "       velvane cameras [--json]\n"
        "       velvane record [--camera rear|front] [--mode WIDTHxHEIGHT@FPS] [--seconds N] [--sound]\n"
        "                      [--split DURATION] [--keep SIZE]\n"
        "       velvane clips [--json]\n"
        "       velvane --help | --version\n");
}

QString helpText(const FilesInUse& files) {
    // An empty path means that no settings file is in use, and the help says so instead of leaving
    // a blank.
    const QString settings = files.settingsFile.isEmpty() ? QStringLiteral("(none found)") : files.settingsFile;
    // The raw string starts with a line break, which leaves an empty line after the usage, and its
    // backslashes print as they stand. Both paths are filled in by a single `arg` call, so a `%1`
    // inside a folder's name is not replaced in turn. `arg` applies to this literal alone, not to
    // the usage text before it.
    return usageText() + QStringLiteral(R"(
Velvane records video with the screen kept black. Without a command it opens its window; the
commands run the same recorder without one.

Commands:
  cameras            each camera position (rear, front), its camera and the modes it offers,
                     the default marked
  record             one recording; prints the saved clip's path and its details line
  clips              the finished recordings, newest first: date, size, path

Options:
  --record           open the window and start recording at once, with the default camera and
                     mode and the remembered options, as a tap on Record would (the launcher's
                     "Start recording"); nothing new when a recording already runs
  --json             (cameras, clips) print JSON instead of text
  --camera POSITION  (record) rear (the default) or front
  --mode WxH@FPS     (record) a mode the camera offers, e.g. 1920x1080@30; default: as the window
  --seconds N        (record) stop after N seconds of video; without it, record until Ctrl-C or
                     SIGTERM, which stop and save the recording
  --sound            (record) record the microphone too
  --split DURATION   (record) split the recording into parts of DURATION each (90s, 10m, 1h; a
                     bare number is seconds): each part is a clip of its own, and no picture is
                     lost between them
  --keep SIZE        (record) keep only this recording's latest parts within SIZE (500M, 4G: MiB
                     or GiB; a bare number is MiB), deleting its oldest finished parts; never
                     another recording, the part being written or the newest finished one. Parts
                     of 5 minutes unless --split says otherwise
  -h, --help         this help
  --version          the version

Names in the text output of `clips` escape control characters and bytes that are not UTF-8
(\n, \t, \\, \xNN); in JSON, "path" is the name when it is UTF-8, else null with "path_bytes",
the name's bytes in base64.

Environment:
  VELVANE_CAMERA           auto (default), virtual or system
  VELVANE_DISK_RESERVE_MB  free space in MiB kept while recording (default 200)
  VELVANE_H264_ENCODER     the GStreamer H.264 encoder to use (default: the best available)
  VELVANE_INFO_JSON        the settings file to read instead of the installed Info.json
  XDG_DATA_HOME            where the recordings folder lives (default ~/.local/share)
  XDG_CONFIG_HOME          where the options are remembered (default ~/.config)

Files:
  recordings  %1
  settings    %2

Exit status: 0 success, 1 failure (the message says why), 2 usage error or no display.
See velvane(1).
)").arg(files.recordingsFolder, settings);
}

// VELVANE_VERSION must be a string literal, because it is joined to its neighbours at compile
// time.
QString versionText() { return QStringLiteral("velvane " VELVANE_VERSION "\n"); }

}  // namespace velvane::cli
