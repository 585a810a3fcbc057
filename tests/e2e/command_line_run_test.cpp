// The velvane executable's command line as a user meets it: usage errors exit 2 and never open the
// window, help and version, the environment warnings, and `velvane clips` naming files with odd
// names exactly. Nothing here records (no camera is opened).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

#include "tests/support/fragmented_movie.h"
#include "tests/support/special_files.h"

namespace {

// What one run of the executable left behind, filled in by CommandLineTest::run. The defaults stay
// when the process cannot start, and -1 matches none of the exit codes the tests expect. Standard
// output is kept as bytes, because the listing is compared byte for byte and its JSON is parsed;
// standard error is decoded as UTF-8 for messages with curly quotes.
struct Outcome {
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QString err;
};

class CommandLineTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on to build paths
    // from a folder that was never made.
    void SetUp() override { ASSERT_TRUE(home_.isValid()); }

    // Without any display: a window that started by mistake would fail (abort) or wait, not exit 2.
    // `unprivileged`: as the user nobody when the test runs as root (which would rename anywhere).
    Outcome run(const QStringList& args, const QStringList& extra = {}, bool unprivileged = false) const {
        // The child's environment is built in three steps whose order matters: inherited variables
        // are cleared, then the fixed values are set, then `extra` is applied and wins.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VELVANE_DISK_RESERVE_MB",
                                 "VELVANE_INFO_JSON", "VELVANE_DEBUG_FINISH_DELAY_MS"}) {
            env.remove(name);
        }
        // Each run sees only this test's own data folder, the virtual camera and English messages,
        // whatever the machine is set to.
        env.insert("XDG_DATA_HOME", home_.path());
        env.insert("VELVANE_CAMERA", "virtual");
        env.insert("LC_ALL", "C.UTF-8");
        // Splits at the first '=' only, so "A=b=c" sets A to "b=c". Coming last, an entry such as
        // VELVANE_CAMERA=webcam replaces the value set above.
        for (const QString& pair : extra) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        QProcess process;
        process.setProcessEnvironment(env);
        // Only root can change user, and only root needs to: an ordinary user is already bound by
        // the folder's permissions.
        if (unprivileged && ::geteuid() == 0) {
            // Runs in the child just before the program is executed. The group goes first, since
            // after setuid the process may no longer change it. If either call fails the child
            // leaves at once with 97, which no test expects, instead of running as root.
            process.setChildProcessModifier([] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(97);
            });
        }
        process.start(VELVANE_BINARY, args);
        Outcome result;
        if (!process.waitForStarted(10000)) {
            ADD_FAILURE() << "velvane did not start";
            return result;
        }
        // A command that hangs becomes a test failure after 30 seconds. It is killed and waited
        // for again, and the code then carries on, so that whatever it printed still reaches the
        // caller's failure messages.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "velvane did not finish in time";
        }
        // Kept apart from the exit code, which means nothing when the process died from a signal.
        result.crashed = process.exitStatus() != QProcess::NormalExit;
        result.exitCode = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Where the executable keeps its clips when XDG_DATA_HOME is home_, as run sets it. This only
    // builds the path; a test that puts files there creates the folder first.
    [[nodiscard]] std::filesystem::path recordings() const {
        return std::filesystem::path(home_.path().toStdString()) / "velvane" / "Documents" / "Recordings";
    }

    // The test framework builds a new fixture for each test, so every test starts with an empty
    // home, which is deleted with its contents afterwards.
    QTemporaryDir home_;
};

TEST_F(CommandLineTest, UsageErrorsExitTwoWithTheUsageAndNeverOpenTheWindow) {
    struct Case {
        const char* name;
        QStringList args;
        // Only the start of the error text is compared, so "--seconds takes" leaves the wording of
        // the accepted values free.
        const char* message;
    };
    const Case cases[] = {
        {"unknown command", {"frobnicate"}, "velvane: unknown command “frobnicate”"},
        {"unknown option", {"--fullscreen"}, "velvane: unknown option --fullscreen"},
        {"qt option", {"-platform", "offscreen"}, "velvane: unknown option -platform"},
        {"command option", {"clips", "--yaml"}, "velvane: clips: unknown option --yaml"},
        {"record option", {"record", "--loud"}, "velvane: record: unknown option --loud"},
        {"record value", {"record", "--seconds", "soon"}, "velvane: record: --seconds takes"},
        {"record part length", {"record", "--split", "0"}, "velvane: record: --split takes"},
        {"record cap", {"record", "--keep", "4T"}, "velvane: record: --keep takes"},
        {"stray argument", {"cameras", "front"}, "velvane: cameras: unexpected argument “front”"},
        {"no display", {}, "velvane: no display to open the window on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = run(c.args);
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.startsWith(QString::fromUtf8(c.message))) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
        // Starting without arguments is a valid command line that fails for want of a display, so
        // the usage text is demanded only of the other cases.
        if (!c.args.isEmpty()) {
            EXPECT_TRUE(result.err.contains("usage: velvane")) << result.err.toStdString();
        }
    }
}

TEST_F(CommandLineTest, HelpAndVersionGoToStandardOutput) {
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("usage: velvane")) << help.out.toStdString();
    // The help names the folder in effect, not a fixed one, so the expected line is built from
    // this test's home.
    EXPECT_TRUE(help.out.contains("  recordings  " + QDir(home_.path()).filePath("velvane/Documents/Recordings").toUtf8()));
    EXPECT_TRUE(help.err.isEmpty());

    // --help comes after an otherwise complete record command and must still win; comparing the
    // whole output shows that it is the same general help.
    const Outcome commandHelp = run({"record", "--seconds", "5", "--help"});
    EXPECT_EQ(commandHelp.exitCode, 0) << "help, not a recording";
    EXPECT_EQ(commandHelp.out, help.out);

    const Outcome version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("velvane ")) << version.out.toStdString();
    EXPECT_EQ(version.out.count('\n'), 1);
}

TEST_F(CommandLineTest, UnusableEnvironmentValuesAreWarnedAboutOnce) {
    const Outcome result = run({"clips"}, {"VELVANE_DISK_RESERVE_MB=abc", "VELVANE_CAMERA=webcam"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err.count("VELVANE_DISK_RESERVE_MB=“abc” is not a whole number of MiB; using the default, 200 MiB"), 1)
        << result.err.toStdString();
    EXPECT_EQ(result.err.count("VELVANE_CAMERA=“webcam”"), 1) << result.err.toStdString();
    // Two bad values give exactly two lines, so this count also rules out a repeated warning or
    // any further message.
    EXPECT_EQ(result.err.count('\n'), 2) << result.err.toStdString();

    // The reverse case: 0 is a whole number and so a usable reserve, and "auto" is a known camera
    // setting, so neither may cause a warning.
    const Outcome quiet = run({"clips"}, {"VELVANE_DISK_RESERVE_MB=0", "VELVANE_CAMERA=auto"});
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
}

TEST_F(CommandLineTest, ClipsNameFilesWithAnyBytesExactly) {
    std::filesystem::create_directories(recordings());
    struct Name {
        // A std::string, since a lone \xe9 byte is not valid UTF-8 and would not survive
        // conversion to a QString.
        std::string bytes;
        const char* printed;  // the text listing's last column, after the folder
    };
    // Line breaks, tabs and invalid bytes are expected as visible escapes (a backslash and "n" for
    // the line break), while valid UTF-8 such as é is printed unchanged.
    const Name names[] = {
        {"line\nbreak.mov", "line\\nbreak.mov"},
        {"caf\xe9.mov", "caf\\xe9.mov"},
        {"tab\there.mov", "tab\\there.mov"},
        {"plain \xc3\xa9t\xc3\xa9.mov", "plain \xc3\xa9t\xc3\xa9.mov"},
    };
    for (const Name& name : names) std::ofstream(recordings() / name.bytes) << "not really a movie";

    const Outcome text = run({"clips"});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QList<QByteArray> lines = text.out.split('\n');
    // Four lines that each end in a line break split into five pieces, the last one empty. Were
    // the break in the first name printed raw, there would be six.
    ASSERT_EQ(lines.size(), 5) << "one line per clip, then the end: " << text.out.toStdString();
    const QByteArray folder = QByteArray::fromStdString(recordings().string()) + "/";
    for (const Name& name : names) {
        const QByteArray expected = "  " + folder + name.printed;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const QByteArray& line) { return line.endsWith(expected); }),
                  1)
            << name.printed << "\n" << text.out.toStdString();
    }

    const Outcome json = run({"clips", "--json"});
    ASSERT_EQ(json.exitCode, 0);
    const QJsonArray clips = QJsonDocument::fromJson(json.out).array();
    ASSERT_EQ(clips.size(), 4) << json.out.toStdString();
    std::set<std::string> named;
    for (const auto& value : clips) {
        const QJsonObject clip = value.toObject();
        std::string path;
        // A JSON string cannot carry invalid UTF-8, so a clip has either a "path" string or a null
        // "path" with the raw bytes as base64 in "path_bytes". The test undoes whichever form it
        // meets and looks for that file on disk.
        if (clip.value("path").isString()) {
            path = clip.value("path").toString().toStdString();
            EXPECT_FALSE(clip.contains("path_bytes"));
        } else {
            EXPECT_TRUE(clip.value("path").isNull());
            path = QByteArray::fromBase64(clip.value("path_bytes").toString().toLatin1()).toStdString();
        }
        EXPECT_TRUE(std::filesystem::exists(path)) << "the printed path names the file: " << path;
        named.insert(std::filesystem::path(path).filename().string());
    }
    // With the count of four above, finding all four names means that none is missing, repeated or
    // altered.
    for (const Name& name : names) EXPECT_TRUE(named.contains(name.bytes)) << name.printed;
}

// `velvane clips` over a folder of special files: it ends (a pipe named x.mov once blocked it for
// ever), lists only the regular files, and keeps aside the in-progress file that may hold video.
TEST_F(CommandLineTest, ClipsListsOnlyRegularFilesAndNeverBlocks) {
    std::filesystem::create_directories(recordings());
    std::string problem;
    const auto table = velvane::testsupport::makeSpecialFiles(
        recordings(), std::filesystem::path(home_.path().toStdString()) / "outside", problem);
    if (table.empty()) GTEST_SKIP() << "cannot make the special files here: " << problem;

    // Should the command block on a pipe, run's time limit ends it and reports a failure, so the
    // test itself cannot hang.
    const Outcome json = run({"clips", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    std::map<std::string, qint64> listed;
    for (const auto& value : QJsonDocument::fromJson(json.out).array()) {
        const QJsonObject clip = value.toObject();
        listed[std::filesystem::path(clip.value("path").toString().toStdString()).filename().string()] =
            clip.value("bytes").toInteger();
    }
    std::map<std::string, qint64> expected;
    for (const auto& file : table) {
        // Files for which listedAs gives nothing are left out of the expected map, so the
        // comparison below fails both on an extra clip and on a missing one, or on a wrong size.
        if (const auto clip = velvane::testsupport::listedAs(file)) expected[clip->first] = clip->second;
    }
    EXPECT_EQ(listed, expected) << json.out.toStdString();
    EXPECT_TRUE(json.err.contains(QString::fromUtf8("A damaged recording couldn’t be recovered: it was kept as “Sparse.damaged.mov”.")))
        << json.err.toStdString();
}

// What the listings print is what the window shows and what the options take: every mode of
// `cameras` with the value `record --mode` accepts for it, sizes in the window's form.
TEST_F(CommandLineTest, ListingsSpeakAsTheWindowAndTheOptions) {
    const Outcome cameras = run({"cameras"});
    ASSERT_EQ(cameras.exitCode, 0) << cameras.err.toStdString();
    const QString listing = QString::fromUtf8(cameras.out);
    EXPECT_TRUE(listing.contains("  4K UHD at 30 fps  (--mode 3840x2160@30)")) << listing.toStdString();
    EXPECT_TRUE(listing.contains("  1920 × 1080 at 30 fps  (--mode 1920x1080@30) (default)")) << listing.toStdString();
    // Captures the displayed rate, then the width, height and rate of the option. For "1920 × 1080
    // at 30 fps  (--mode 1920x1080@30)" the first and fourth captures are both 30, and the loop
    // demands that they agree.
    const QRegularExpression modeLine(QStringLiteral("^  .+ at (\\d+) fps  \\(--mode (\\d+)x(\\d+)@(\\d+)\\)( \\(default\\))?$"));
    int modes = 0;
    for (const QString& line : listing.split('\n', Qt::SkipEmptyParts)) {
        // Modes are the lines indented by two spaces; others are passed over.
        if (!line.startsWith("  ")) continue;
        const QRegularExpressionMatch match = modeLine.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_EQ(match.captured(1), match.captured(4)) << line.toStdString();
        ++modes;
    }
    // Without a minimum, the loop would also pass on a listing with no mode lines at all.
    EXPECT_GT(modes, 4);

    std::filesystem::create_directories(recordings());
    struct Size {
        const char* name;
        std::size_t bytes;
        const char* shown;
    };
    // Sizes count in thousands, not 1024s: 528700 bytes is 528.7 thousand, shown as 529 KB, where
    // division by 1024 would give about 516. An empty file has a wording of its own.
    for (const Size& size : {Size{"A.mov", 528700, "529 KB"}, Size{"B.mov", 1234567, "1.2 MB"}, Size{"C.mov", 0, "Zero KB"}}) {
        std::ofstream(recordings() / size.name) << std::string(size.bytes, 'x');
    }
    const Outcome clips = run({"clips"});
    ASSERT_EQ(clips.exitCode, 0) << clips.err.toStdString();
    const QString text = QString::fromUtf8(clips.out);
    for (const char* shown : {"  529 KB  ", "  1.2 MB  ", " Zero KB  "}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
    }
    EXPECT_FALSE(text.contains("kB")) << text.toStdString();
}

// A data folder that is a file is named as such by both commands, and neither reports success.
TEST_F(CommandLineTest, ADataFolderThatIsAFileIsNamedAndFails) {
    const QString file = home_.path() + "/afile";
    {
        // The inner scope closes the file before any command runs.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const QString expected = QString::fromUtf8("The folder “Recordings” couldn’t be created: “%1” is a file, not a folder.").arg(file);
    for (const QStringList& args : {QStringList{"clips"}, QStringList{"clips", "--json"}, QStringList{"record", "--seconds", "1"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome outcome = run(args, {"XDG_DATA_HOME=" + file});
        EXPECT_FALSE(outcome.crashed);
        // The command line is well formed, so this is a failure with code 1, not a usage error
        // with code 2.
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(expected)) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.out.isEmpty()) << outcome.out.toStdString();
    }
}

// A folder Velvane can read but not rename in: the interrupted recording is left exactly as it is
// (not finished in place to be found again at every start), and each start says why.
TEST_F(CommandLineTest, AFolderWithoutRenamingLeavesInterruptedRecordingsAloneAndSaysSo) {
    std::filesystem::create_directories(recordings());
    const auto movie = velvane::testsupport::fragmentedMovie(2, 10, false);
    const auto partial = recordings() / "ABC.partial.mov";
    velvane::testsupport::writeMovie(partial, movie.bytes, movie.bytes.size());
    // The child will run as nobody, which must be able to enter the home and own the files in it.
    // The iterator does not visit the home folder itself, hence the separate chown after the loop;
    // lchown changes a link, not its target.
    if (::geteuid() == 0) {  // the whole home becomes nobody's, as if it were theirs
        const std::filesystem::path home = home_.path().toStdString();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    }
    // Renaming needs write permission on the folder, not on the file. This comes after the movie
    // is written, as an ordinary user could no longer create it.
    std::filesystem::permissions(recordings(), std::filesystem::perms(0500));
    // The second start must find the same file and say the same thing, which shows that the first
    // one left nothing changed.
    for (int start = 0; start < 2; ++start) {
        const Outcome outcome = run({"clips"}, {}, true);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.trimmed(),
                  QString::fromUtf8("An interrupted recording couldn’t be recovered: files in the folder “Recordings” can’t be renamed."));
        EXPECT_EQ(velvane::testsupport::readMovie(partial), movie.bytes) << "untouched";
    }
    // With write permission back, the same file is recovered, so the permission was all that stood
    // in the way.
    std::filesystem::permissions(recordings(), std::filesystem::perms(0700));
    const Outcome later = run({"clips"}, {}, true);
    EXPECT_TRUE(later.err.contains("Recovered a recording that was interrupted.")) << later.err.toStdString();
}

// Real cameras only, and none on the machine (no video device, no PipeWire to ask): the command says
// so in the user's language and exits 1, as documented.
TEST_F(CommandLineTest, CamerasWithoutAnyCameraSayNoCameraFound) {
    // Device nodes are listed only with the QDir::System filter.
    if (!QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty()) {
        GTEST_SKIP() << "this machine has a video device";
    }
    QTemporaryDir runtime;  // an empty XDG_RUNTIME_DIR: no PipeWire daemon to list cameras
    ASSERT_TRUE(runtime.isValid());
    const QString noCamera[] = {"VELVANE_CAMERA=system", "XDG_RUNTIME_DIR=" + runtime.path()};
    struct Case {
        const char* locale;
        const char* said;
    };
    // The same failure in three locales; the message is the command's answer, so it is looked for
    // on standard output.
    for (const Case& c : {Case{"C.UTF-8", "No camera found.\n"}, Case{"de_DE.UTF-8", "Keine Kamera gefunden.\n"},
                          Case{"fr_FR.UTF-8", "Aucune caméra trouvée.\n"}}) {
        const Outcome text = run({"cameras"}, {noCamera[0], noCamera[1], QStringLiteral("LC_ALL=") + c.locale,
                                              QStringLiteral("LANGUAGE=")});
        EXPECT_EQ(text.exitCode, 1) << c.locale;
        EXPECT_EQ(QString::fromUtf8(text.out), QString::fromUtf8(c.said)) << c.locale << text.err.toStdString();
    }
    const Outcome json = run({"cameras", "--json"}, {noCamera[0], noCamera[1]});
    EXPECT_EQ(json.exitCode, 1);
    const QJsonObject positions = QJsonDocument::fromJson(json.out).object();
    for (const char* position : {"rear", "front"}) {
        const QJsonObject report = positions.value(position).toObject();
        // A missing key would be undefined rather than null, so this also demands that "name" be
        // present for both positions.
        EXPECT_TRUE(report.value("name").isNull()) << position << json.out.toStdString();
        EXPECT_EQ(report.value("error").toString(), QStringLiteral("No camera found.")) << position;
    }
}

}  // namespace
