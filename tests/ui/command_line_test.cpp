// The command line's rules without running anything: what each argument list means, how file names
// are printed, which environment values are warned about, and when there is a display.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <map>

#include "ui/cli/clip_names.h"
#include "ui/cli/command_line.h"
#include "ui/cli/environment_check.h"

namespace velvane::cli {
namespace {

using platform::CameraPosition;

// What a parse gave, in words, so that a table can say what it expects.
std::string describe(const std::variant<Invocation, UsageError>& parsed) {
    // Checked first, so that the std::get<Invocation> at the end cannot throw. The "usage error: "
    // prefix is also what the table test looks for when it chooses a prefix comparison over an
    // exact one.
    if (const auto* error = std::get_if<UsageError>(&parsed)) return "usage error: " + error->message.toStdString();
    // Picks the words by the type held in the variant. A new Invocation alternative needs its own
    // branch in this lambda, which has no final return to fall back on.
    return std::visit(
        [](const auto& invocation) -> std::string {
            using T = std::decay_t<decltype(invocation)>;
            // The parameter is a const reference, so decltype gives "const X&"; without the
            // decay_t above, none of these is_same_v tests would match.
            if constexpr (std::is_same_v<T, WindowOptions>) return invocation.record ? "window recording" : "window";
            if constexpr (std::is_same_v<T, HelpRequest>) return "help";
            if constexpr (std::is_same_v<T, VersionRequest>) return "version";
            if constexpr (std::is_same_v<T, CamerasOptions>) return invocation.json ? "cameras json" : "cameras";
            if constexpr (std::is_same_v<T, ClipsOptions>) return invocation.json ? "clips json" : "clips";
            if constexpr (std::is_same_v<T, RecordOptions>) {
                // The parts are added in a fixed order, whatever the order on the command line,
                // and an optional part adds nothing when unset. So a plain "record rear" also
                // proves that mode, duration, sound, split and keep were left alone. For example
                // "--keep=4G --split 1m" reads "record rear split 60s keep 4294967296B".
                std::string text = "record ";
                // Whatever is not front reads as rear, which is how "--camera=back" comes to be
                // expected as "record rear".
                text += invocation.camera == CameraPosition::front ? "front" : "rear";
                if (invocation.mode) {
                    text += " " + std::to_string(invocation.mode->size.width) + "x" +
                            std::to_string(invocation.mode->size.height) + "@" + std::to_string(invocation.mode->fps);
                }
                // QString::number prints the short form, "2.5s" and "1s"; std::to_string on a
                // floating-point value would give "2.500000s" and no longer match the table.
                if (invocation.seconds) text += " " + QString::number(*invocation.seconds).toStdString() + "s";
                if (invocation.sound) text += " sound";
                // The count is in seconds whatever unit was typed: "10m" reads "split 600s" and
                // "1h" reads "split 3600s".
                if (invocation.split) text += " split " + std::to_string(invocation.split->count()) + "s";
                // Printed in bytes, so the table checks the unit's factor as well: 500M is 500 ×
                // 1048576 = 524288000B.
                if (invocation.keepBytes) text += " keep " + std::to_string(*invocation.keepBytes) + "B";
                return text;
            }
        },
        std::get<Invocation>(parsed));
}

// One row of the parse table. The name becomes the end of the generated test's name, so it must be
// unique in the table and consist of letters, digits or underscores, as GoogleTest requires.
struct ParseCase {
    const char* name;
    // The arguments without the program's own name: an empty list is a bare start, which opens the
    // window.
    QStringList arguments;
    std::string expected;  // describe()'s words; for a usage error, the start of its message
};

// Carries no state of its own; it ties the row type to the TEST_P below and to the table that
// instantiates it.
class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, MeansWhatTheTableSays) {
    const ParseCase& c = GetParam();
    const std::string got = describe(parseCommandLine(c.arguments));
    // A usage error is compared by its start, so a row can stop at "record: --split takes" and
    // leave the list of accepted forms free to change. Everything else must match in full, or an
    // option that was wrongly picked up would go unnoticed.
    if (c.expected.starts_with("usage error")) {
        EXPECT_TRUE(got.starts_with(c.expected)) << got;
    } else {
        // If the parse fails where a success was expected, the message from describe() appears
        // here as the actual value.
        EXPECT_EQ(got, c.expected);
    }
}

// The limits are tested from both sides where it matters. A day is 86400 s: "24h" is exactly that
// and passes, "1441m" is 86460 s and fails, as does "86401" seconds. For --keep, 17179869184G is
// 2^34 × 2^30 = 2^64 bytes, one more than 64 bits hold, so an unchecked product would wrap to 0.
// --keep without --split brings a split of 300 s with it. --help wins even after an unknown
// command, while --version and --record accept no company.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineParse,
    ::testing::Values(
        ParseCase{"Nothing", {}, "window"},
        ParseCase{"LauncherStartRecording", {"--record"}, "window recording"},
        ParseCase{"LauncherWithMore", {"--record", "--sound"}, "usage error: --record takes no arguments"},
        ParseCase{"LauncherAfterACommand", {"clips", "--record"}, "usage error: clips: unknown option --record"},
        ParseCase{"RecordCommandIsNotTheLauncher", {"record"}, "record rear"},
        ParseCase{"Help", {"--help"}, "help"},
        ParseCase{"ShortHelp", {"-h"}, "help"},
        ParseCase{"HelpAfterACommand", {"record", "--seconds", "3", "--help"}, "help"},
        ParseCase{"HelpEvenAfterNonsense", {"frobnicate", "--help"}, "help"},
        ParseCase{"Version", {"--version"}, "version"},
        ParseCase{"VersionWithMore", {"--version", "clips"}, "usage error: --version takes no arguments"},
        ParseCase{"UnknownCommand", {"frobnicate"}, "usage error: unknown command “frobnicate”"},
        ParseCase{"CommandInCapitals", {"Record"}, "usage error: unknown command “Record”"},
        ParseCase{"UnknownOptionAlone", {"--fullscreen"}, "usage error: unknown option --fullscreen"},
        ParseCase{"QtStyleOption", {"-platform", "xcb"}, "usage error: unknown option -platform"},
        ParseCase{"EmptyArgument", {""}, "usage error: unknown command “”"},
        ParseCase{"Cameras", {"cameras"}, "cameras"},
        ParseCase{"CamerasJson", {"cameras", "--json"}, "cameras json"},
        ParseCase{"CamerasUnknownOption", {"cameras", "--yaml"}, "usage error: cameras: unknown option --yaml"},
        ParseCase{"CamerasStray", {"cameras", "rear"}, "usage error: cameras: unexpected argument “rear”"},
        ParseCase{"CamerasJsonWithValue", {"cameras", "--json=yes"}, "usage error: cameras: --json takes no value"},
        ParseCase{"Clips", {"clips"}, "clips"},
        ParseCase{"ClipsJsonTwice", {"clips", "--json", "--json"}, "clips json"},
        ParseCase{"ClipsUnknownOption", {"clips", "--yaml"}, "usage error: clips: unknown option --yaml"},
        ParseCase{"RecordDefaults", {"record"}, "record rear"},
        ParseCase{"RecordEverything",
                  {"record", "--camera", "front", "--mode", "1280x720@25", "--seconds", "2.5", "--sound"},
                  "record front 1280x720@25 2.5s sound"},
        ParseCase{"RecordEqualsForms", {"record", "--camera=back", "--mode=640×480@30", "--seconds=1"},
                  "record rear 640x480@30 1s"},
        ParseCase{"RecordLaterOptionWins", {"record", "--camera", "front", "--camera", "rear"}, "record rear"},
        ParseCase{"RecordMissingValue", {"record", "--seconds"}, "usage error: record: --seconds needs a value"},
        ParseCase{"RecordBadCamera", {"record", "--camera", "side"}, "usage error: record: --camera takes"},
        ParseCase{"RecordBadMode", {"record", "--mode", "big"}, "usage error: record: --mode takes"},
        ParseCase{"RecordModeWithoutRate", {"record", "--mode", "1920x1080"}, "usage error: record: --mode takes"},
        ParseCase{"RecordZeroSeconds", {"record", "--seconds", "0"}, "usage error: record: --seconds takes"},
        ParseCase{"RecordNegativeSeconds", {"record", "--seconds", "-1"}, "usage error: record: --seconds takes"},
        ParseCase{"RecordNotANumber", {"record", "--seconds", "nan"}, "usage error: record: --seconds takes"},
        ParseCase{"RecordMoreThanADay", {"record", "--seconds", "86401"}, "usage error: record: --seconds takes"},
        ParseCase{"RecordUnknownOption", {"record", "--loud"}, "usage error: record: unknown option --loud"},
        ParseCase{"RecordSoundWithValue", {"record", "--sound=no"}, "usage error: record: --sound takes no value"},
        ParseCase{"RecordStray", {"record", "now"}, "usage error: record: unexpected argument “now”"},
        ParseCase{"RecordDoubleDash", {"record", "--"}, "usage error: record: unexpected argument “--”"},
        ParseCase{"SplitSeconds", {"record", "--split", "90s"}, "record rear split 90s"},
        ParseCase{"SplitBareSeconds", {"record", "--split=45"}, "record rear split 45s"},
        ParseCase{"SplitMinutes", {"record", "--split", "10m"}, "record rear split 600s"},
        ParseCase{"SplitHours", {"record", "--split", "1h"}, "record rear split 3600s"},
        ParseCase{"SplitADay", {"record", "--split", "24h"}, "record rear split 86400s"},
        ParseCase{"SplitZero", {"record", "--split", "0m"}, "usage error: record: --split takes"},
        ParseCase{"SplitMoreThanADay", {"record", "--split", "1441m"}, "usage error: record: --split takes"},
        ParseCase{"SplitOverflow", {"record", "--split", "9999999999999999999h"}, "usage error: record: --split takes"},
        ParseCase{"SplitFraction", {"record", "--split", "1.5m"}, "usage error: record: --split takes"},
        ParseCase{"SplitNegative", {"record", "--split", "-5m"}, "usage error: record: --split takes"},
        ParseCase{"SplitUnknownUnit", {"record", "--split", "10d"}, "usage error: record: --split takes"},
        ParseCase{"SplitEmpty", {"record", "--split="}, "usage error: record: --split takes"},
        ParseCase{"KeepAloneSplitsInFiveMinutes", {"record", "--keep", "500M"}, "record rear split 300s keep 524288000B"},
        ParseCase{"KeepGiBWithSplit", {"record", "--keep=4G", "--split", "1m"}, "record rear split 60s keep 4294967296B"},
        ParseCase{"KeepBareMiB", {"record", "--keep", "1", "--split", "30s"}, "record rear split 30s keep 1048576B"},
        ParseCase{"KeepZero", {"record", "--keep", "0G"}, "usage error: record: --keep takes"},
        ParseCase{"KeepOverflow", {"record", "--keep", "17179869184G"}, "usage error: record: --keep takes"},
        ParseCase{"KeepTooManyDigits", {"record", "--keep", "99999999999999999999"}, "usage error: record: --keep takes"},
        ParseCase{"KeepOtherUnit", {"record", "--keep", "4T"}, "usage error: record: --keep takes"},
        ParseCase{"KeepJunk", {"record", "--keep", "lots"}, "usage error: record: --keep takes"},
        ParseCase{"KeepMissingValue", {"record", "--keep"}, "usage error: record: --keep needs a value"}),
    [](const ::testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

TEST(CommandLineTexts, HelpNamesEveryCommandAndOptionAndTheVersionItsNumber) {
    // The two strings are the recordings folder and the settings file as help shows them. The
    // second is empty on purpose, to get the "(none found)" line checked below.
    const QString help = helpText({QStringLiteral("/data/velvane/Documents/Recordings"), QString()});
    for (const char* word : {"cameras", "record", "clips", "--json", "--camera", "--mode", "--seconds", "--sound", "--split", "--keep",
                             "--help", "--version", "VELVANE_CAMERA", "VELVANE_DISK_RESERVE_MB", "VELVANE_INFO_JSON",
                             "VELVANE_H264_ENCODER", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "Exit status"}) {
        EXPECT_TRUE(help.contains(QLatin1String(word))) << word;
    }
    // The short usage text has to be the opening of the full help, so the two cannot drift apart.
    EXPECT_TRUE(help.startsWith(usageText()));
    // The spacing between label and path is part of the expected text, and so is the line end:
    // nothing may follow the path.
    EXPECT_TRUE(help.contains(QLatin1String("recordings  /data/velvane/Documents/Recordings\n")));
    EXPECT_TRUE(help.contains(QLatin1String("settings    (none found)\n")));
    // VELVANE_VERSION is joined to its neighbours as adjacent string literals, so the build has to
    // define it as a quoted string.
    EXPECT_EQ(versionText(), QStringLiteral("velvane " VELVANE_VERSION "\n"));
}

// ------------------------------------------------------------------------------------------------
// File names

struct NameCase {
    // Used as the generated test's name, under the same rules as in ParseCase.
    const char* name;
    // Raw bytes rather than a QString, because a Linux file name need not be valid UTF-8 and
    // converting it would lose the bytes these rows are about.
    std::string bytes;
    const char* text;        // printableName
    bool utf8;               // so JSON has "path"
};

class ClipNames : public ::testing::TestWithParam<NameCase> {};

// Checks the two ways a name leaves the program: as one line of text for a person, and as JSON
// from which a script can recover the exact bytes.
TEST_P(ClipNames, PrintNamesThatNameTheFile) {
    const NameCase& c = GetParam();
    EXPECT_EQ(printableName(c.bytes).toStdString(), c.text);
    // A raw line break would make one file look like two in a line-by-line listing.
    EXPECT_FALSE(printableName(c.bytes).contains(u'\n'));
    EXPECT_EQ(isUtf8(c.bytes), c.utf8);

    QJsonObject object;
    insertPath(object, c.bytes);
    // Through a real JSON text and back: the exact bytes come out again.
    const QJsonObject parsed = QJsonDocument::fromJson(QJsonDocument(object).toJson()).object();
    if (c.utf8) {
        // toStdString() encodes as UTF-8 again, so this compares byte for byte with the original
        // name.
        EXPECT_EQ(parsed.value("path").toString().toStdString(), c.bytes);
        EXPECT_FALSE(parsed.contains("path_bytes"));
    } else {
        // A missing key would give an undefined value, for which isNull() is false. So "path" must
        // be present and explicitly null, which lets a reader tell an unprintable name from an
        // absent field.
        EXPECT_TRUE(parsed.value("path").isNull());
        // Base64 text is plain ASCII, so the Latin-1 conversion loses nothing on the way back to
        // bytes.
        const QByteArray raw = QByteArray::fromBase64(parsed.value("path_bytes").toString().toLatin1());
        EXPECT_EQ(raw.toStdString(), c.bytes);
    }
}

// Printing and validity are separate questions: \xc2\x85 is valid UTF-8 for the control character
// U+0085, yet is printed escaped. A real backslash is doubled, so a name holding backslash and n
// differs in print from one holding a newline. The invalid rows include an overlong slash (c0 af),
// the surrogate U+D800 (ed a0 80) and U+110000 (f4 90 80 80), one past the last code point. When
// adding rows, mind that a \x escape swallows every hex digit after it, so the next character must
// not be one.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ClipNames,
    ::testing::Values(
        NameCase{"Plain", "/home/a/Recordings/0F3C.mov", "/home/a/Recordings/0F3C.mov", true},
        NameCase{"Accented", "/d/caf\xc3\xa9 \xe2\x80\x93 2.mov", "/d/caf\xc3\xa9 \xe2\x80\x93 2.mov", true},
        NameCase{"Newline", "/d/a\nb.mov", "/d/a\\nb.mov", true},
        NameCase{"TabAndReturn", "/d/a\tb\r.mov", "/d/a\\tb\\r.mov", true},
        NameCase{"Backslash", "/d/a\\nb.mov", "/d/a\\\\nb.mov", true},
        NameCase{"Escape", "/d/\x1b[31mred.mov", "/d/\\x1b[31mred.mov", true},
        NameCase{"Delete", "/d/a\x7f.mov", "/d/a\\x7f.mov", true},
        NameCase{"C1Control", "/d/a\xc2\x85z.mov", "/d/a\\xc2\\x85z.mov", true},
        NameCase{"Latin1Byte", "/d/caf\xe9.mov", "/d/caf\\xe9.mov", false},
        NameCase{"LoneContinuation", "/d/\x80.mov", "/d/\\x80.mov", false},
        NameCase{"Truncated", "/d/\xe2\x80", "/d/\\xe2\\x80", false},
        NameCase{"Overlong", "/d/\xc0\xaf.mov", "/d/\\xc0\\xaf.mov", false},
        NameCase{"Surrogate", "/d/\xed\xa0\x80.mov", "/d/\\xed\\xa0\\x80.mov", false},
        NameCase{"BeyondUnicode", "/d/\xf4\x90\x80\x80", "/d/\\xf4\\x90\\x80\\x80", false},
        NameCase{"Emoji", "/d/\xf0\x9f\x8e\xa5.mov", "/d/\xf0\x9f\x8e\xa5.mov", true}),
    [](const ::testing::TestParamInfo<NameCase>& param) { return std::string(param.param.name); });

// ------------------------------------------------------------------------------------------------
// The environment

EnvironmentLookup fakeEnvironment(std::map<std::string, std::string> values) {
    // The map is moved into the lambda, so the lookup owns its values and outlives the call that
    // made it. The tests therefore do not depend on the real environment's variables.
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        // Unset gives nullopt, while a variable set to nothing gives an empty string. Several
        // rules below turn on that difference.
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

// One set of variables and the warning it should cause. The name again becomes part of the test's
// name.
struct EnvironmentCase {
    const char* name;
    std::map<std::string, std::string> values;
    const char* warning;  // the one expected warning's start, or nullptr for none
    // A further piece of text the warning must contain, usually the value used instead. Rows that
    // leave it out skip that check.
    const char* alsoSays = nullptr;
};

class EnvironmentCheck : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentCheck, WarnsOncePerUnusableValueAndNamesTheDefault) {
    const EnvironmentCase& c = GetParam();
    const QStringList warnings = environmentWarnings(fakeEnvironment(c.values));
    if (c.warning == nullptr) {
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        return;
    }
    // An ASSERT, since the lines below read warnings[0], which must not happen on an empty list.
    // The joined warnings are printed to show what came in excess.
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    // The expected texts hold curly quotes, so they are decoded explicitly as UTF-8.
    EXPECT_TRUE(warnings[0].startsWith(QString::fromUtf8(c.warning))) << warnings[0].toStdString();
    if (c.alsoSays) {
        EXPECT_TRUE(warnings[0].contains(QString::fromUtf8(c.alsoSays))) << warnings[0].toStdString();
    }
    // One warning stays on one line even when the value itself holds a line break: "1\n2" is shown
    // as “1\x0a2”, not with the \n that printableName writes.
    EXPECT_FALSE(warnings[0].contains(u'\n'));
}

// Empty counts as unset for the camera and the disk reserve, but an empty VELVANE_INFO_JSON is
// warned about. Numbers are taken strictly: a leading space, a unit or a minus sign is enough for
// a warning, while 0 is a valid reserve. The InfoFile rows with a path consult the real file
// system, so they rely on /nonexistent being absent and /dev/zero being a device.
INSTANTIATE_TEST_SUITE_P(
    Values, EnvironmentCheck,
    ::testing::Values(
        EnvironmentCase{"NothingSet", {}, nullptr},
        EnvironmentCase{"AllValid",
                        {{"VELVANE_CAMERA", "virtual"}, {"VELVANE_DISK_RESERVE_MB", "0"},
                         {"VELVANE_DEBUG_FINISH_DELAY_MS", "5000"}},
                        nullptr},
        EnvironmentCase{"EmptyCountsAsUnset", {{"VELVANE_CAMERA", ""}, {"VELVANE_DISK_RESERVE_MB", ""}}, nullptr},
        EnvironmentCase{"CameraAuto", {{"VELVANE_CAMERA", "auto"}}, nullptr},
        EnvironmentCase{"CameraInCapitals", {{"VELVANE_CAMERA", "Virtual"}},
                        "VELVANE_CAMERA=“Virtual” is not auto, virtual or system", "using auto"},
        EnvironmentCase{"ReserveNotANumber", {{"VELVANE_DISK_RESERVE_MB", "abc"}},
                        "VELVANE_DISK_RESERVE_MB=“abc” is not a whole number", "using the default, 200 MiB"},
        EnvironmentCase{"ReserveNegative", {{"VELVANE_DISK_RESERVE_MB", "-5"}}, "VELVANE_DISK_RESERVE_MB=“-5”"},
        EnvironmentCase{"ReserveWithUnit", {{"VELVANE_DISK_RESERVE_MB", "200MB"}}, "VELVANE_DISK_RESERVE_MB=“200MB”"},
        EnvironmentCase{"ReserveLeadingSpace", {{"VELVANE_DISK_RESERVE_MB", " 5"}}, "VELVANE_DISK_RESERVE_MB=“ 5”"},
        EnvironmentCase{"ReserveTooLarge", {{"VELVANE_DISK_RESERVE_MB", "99999999999999999999999"}},
                        "VELVANE_DISK_RESERVE_MB="},
        EnvironmentCase{"ReserveControlCharacter", {{"VELVANE_DISK_RESERVE_MB", "1\n2"}},
                        "VELVANE_DISK_RESERVE_MB=“1\\x0a2”"},
        EnvironmentCase{"DelayNegative", {{"VELVANE_DEBUG_FINISH_DELAY_MS", "-1"}},
                        "VELVANE_DEBUG_FINISH_DELAY_MS=“-1”", "using 0"},
        EnvironmentCase{"InfoFileMissing", {{"VELVANE_INFO_JSON", "/nonexistent/Info.json"}},
                        "VELVANE_INFO_JSON=“/nonexistent/Info.json”: no such file or directory"},
        EnvironmentCase{"InfoFileDevice", {{"VELVANE_INFO_JSON", "/dev/zero"}},
                        "VELVANE_INFO_JSON=“/dev/zero”: is not a regular file"},
        EnvironmentCase{"InfoFileEmptyName", {{"VELVANE_INFO_JSON", ""}}, "VELVANE_INFO_JSON=“”"}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& param) { return std::string(param.param.name); });

// Shares its suite name with the table above without a clash, because GoogleTest registers the
// parameterised tests under "Values/EnvironmentCheck".
TEST(EnvironmentCheck, EveryUnusableValueIsReportedOnce) {
    const QStringList warnings = environmentWarnings(fakeEnvironment(
        {{"VELVANE_CAMERA", "webcam"}, {"VELVANE_DISK_RESERVE_MB", "lots"}, {"VELVANE_DEBUG_FINISH_DELAY_MS", "x"}}));
    ASSERT_EQ(warnings.size(), 3);
    // The order is that of the checks, not of the map: sorted by name,
    // VELVANE_DEBUG_FINISH_DELAY_MS would come before VELVANE_DISK_RESERVE_MB.
    EXPECT_TRUE(warnings[0].startsWith("VELVANE_CAMERA="));
    EXPECT_TRUE(warnings[1].startsWith("VELVANE_DISK_RESERVE_MB="));
    EXPECT_TRUE(warnings[2].startsWith("VELVANE_DEBUG_FINISH_DELAY_MS="));
}

// libcamera's own logging comes down to errors unless the user chose a level (even an empty one).
TEST(EnvironmentDefaults, LibcameraLogsOnlyErrorsUnlessTheUserChose) {
    struct Case {
        std::map<std::string, std::string> values;
        std::optional<std::string> set;  // what Velvane sets, nothing when it leaves the variable alone
    };
    // Another library's variable, GST_DEBUG, does not count as a choice about libcamera. The last
    // row is the reason the lookup must keep "empty" apart from "unset": here an empty value is a
    // choice to be left alone.
    const Case cases[] = {
        {{}, "*:ERROR"},
        {{{"GST_DEBUG", "3"}}, "*:ERROR"},
        {{{"LIBCAMERA_LOG_LEVELS", "*:DEBUG"}}, std::nullopt},
        {{{"LIBCAMERA_LOG_LEVELS", ""}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Starts empty for each case and is filled only if the defaults mention the variable, so
        // "not mentioned" compares equal to the expected nullopt. Defaults for other variables are
        // passed over.
        std::optional<std::string> set;
        for (const EnvironmentDefault& d : quietLoggingDefaults(fakeEnvironment(c.values))) {
            if (std::string(d.name) == "LIBCAMERA_LOG_LEVELS") set = d.value;
        }
        // The label takes the first variable's name; the empty() test comes first because begin()
        // of an empty map must not be dereferenced.
        EXPECT_EQ(set, c.set) << (c.values.empty() ? "(nothing set)" : c.values.begin()->first);
    }
}

// What logs and messages print for a mode is what --mode reads back: a user can copy a mode from
// "Recording 1920x1080@30" or the list of offered modes into the command line.
TEST(ModeText, ReadsBackAsTheSameModeThroughTheCommandLine) {
    // Width, height, then rate. Portrait 1080x1920 would expose swapped sides, and the last mode
    // checks that five-digit sides and a four-digit rate survive the round trip.
    const engine::VideoMode modes[] = {{{1920, 1080}, 30}, {{640, 480}, 1},   {{1080, 1920}, 60},
                                       {{3840, 2160}, 120}, {{99999, 99999}, 9999}};
    for (const engine::VideoMode& mode : modes) {
        const QString text = QString::fromStdString(mode.text());
        const auto parsed = parseCommandLine({"record", "--mode", text});
        // An ASSERT, because std::get on the next line throws if the parse gave a UsageError.
        ASSERT_TRUE(std::holds_alternative<Invocation>(parsed)) << text.toStdString();
        // Null when the arguments parsed as some other command, hence the check before options is
        // used.
        const auto* options = std::get_if<RecordOptions>(&std::get<Invocation>(parsed));
        ASSERT_NE(options, nullptr) << text.toStdString();
        ASSERT_TRUE(options->mode.has_value()) << text.toStdString();
        // Compares the whole mode, so a changed width, height or rate fails here.
        EXPECT_EQ(*options->mode, mode) << text.toStdString();
    }
}

// One environment and whether it should count as having a display. No display is opened: the
// answer comes from the variables alone.
struct DisplayCase {
    const char* name;
    std::map<std::string, std::string> values;
    bool expected;
};

class DisplayCheck : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayCheck, FindsADisplayOrAChosenQtPlatform) {
    EXPECT_EQ(hasDisplay(fakeEnvironment(GetParam().values)), GetParam().expected);
}

// Any one of the three variables is enough, but an empty value counts as unset.
// QT_QPA_PLATFORM=offscreen gives true although no screen exists, since the user has then chosen
// where Qt draws.
INSTANTIATE_TEST_SUITE_P(
    Variables, DisplayCheck,
    ::testing::Values(DisplayCase{"None", {}, false},
                      DisplayCase{"AllEmpty", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, false},
                      DisplayCase{"X11", {{"DISPLAY", ":0"}}, true},
                      DisplayCase{"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
                      DisplayCase{"Offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, true}),
    [](const ::testing::TestParamInfo<DisplayCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velvane::cli
