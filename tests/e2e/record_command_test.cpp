// `velvane record` and `velvane clips` run as a user runs them, with the built-in virtual camera;
// the movies they leave are checked with ffprobe.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <optional>
#include <thread>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "platform/gst/gst_ref.h"
#include "platform/movie/movie_file.h"
#include "tests/support/mock_logind.h"
#include "tests/platform/recording_probe.h"

using velvane::testing::longestKeyFrameGap;
using velvane::testing::probeMovie;
using namespace std::chrono_literals;

namespace {

struct CommandRun {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;

    [[nodiscard]] QStringList lines() const { return out.split('\n', Qt::SkipEmptyParts); }
};

class RecordCommandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home_.isValid()); }

    [[nodiscard]] QProcessEnvironment environment(const QStringList& extra = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home_.path());
        env.insert("VELVANE_CAMERA", "virtual");
        env.insert("LC_ALL", "C.UTF-8");
        env.remove("VELVANE_DISK_RESERVE_MB");
        for (const QString& pair : extra) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        return env;
    }

    void start(QProcess& process, const QStringList& args, const QStringList& env = {}) const {
        process.setProcessEnvironment(environment(env));
        process.start(VELVANE_BINARY, args);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    CommandRun run(const QStringList& args, const QStringList& env = {}) const {
        QProcess process;
        start(process, args, env);
        return finish(process);
    }

    static CommandRun finish(QProcess& process, int timeoutMs = 60000) {
        CommandRun result;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "velvane did not finish in time";
        }
        result.crashed = process.exitStatus() != QProcess::NormalExit;
        result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Waits until the command says it is recording (the start event has come).
    static bool waitUntilRecording(QProcess& process, QString& err) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            process.waitForReadyRead(200);
            err += QString::fromUtf8(process.readAllStandardError());
            if (err.contains("Recording ")) return true;
            if (process.state() == QProcess::NotRunning) return false;
        }
        return false;
    }

    [[nodiscard]] std::filesystem::path folder() const {
        return std::filesystem::path(home_.path().toStdString()) / "velvane" / "Documents" / "Recordings";
    }
    [[nodiscard]] std::vector<std::filesystem::path> files(const std::string& suffix) const {
        std::vector<std::filesystem::path> found;
        if (!std::filesystem::exists(folder())) return found;
        for (const auto& entry : std::filesystem::directory_iterator(folder())) {
            const std::string name = entry.path().filename().string();
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
    [[nodiscard]] std::vector<std::filesystem::path> inProgress() const { return files(".partial.mov"); }

    QTemporaryDir home_;
};

const QRegularExpression kFinishedName(R"(/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.mov$)");

}  // namespace

TEST_F(RecordCommandTest, RecordsTheRequestedModeAndPrintsTheClip) {
    struct Case {
        const char* name;
        QStringList args;
        int width, height, fps;
        double seconds;
        bool sound;
        const char* details;
    };
    const Case cases[] = {
        {"rear, silent", {"--mode", "640x480@30", "--seconds", "2"}, 640, 480, 30, 2, false, "640 × 480 · 30 fps · 0:02"},
        {"front, with sound", {"--camera", "front", "--mode", "1280x720@25", "--seconds", "2", "--sound"}, 1280, 720, 25, 2, true,
         "1280 × 720 · 25 fps · 0:02 · sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun result = run(QStringList{"record"} << c.args);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        // The same status line as a recording in parts, and as the window's.
        EXPECT_TRUE(result.err.trimmed().endsWith("\nRecording saved.")) << result.err.toStdString();
        const QStringList lines = result.lines();
        ASSERT_EQ(lines.size(), 2) << result.out.toStdString();
        EXPECT_TRUE(kFinishedName.match(lines[0]).hasMatch()) << lines[0].toStdString();
        EXPECT_EQ(lines[1].toStdString(), c.details);
        const std::filesystem::path clip = lines[0].toStdString();
        ASSERT_TRUE(std::filesystem::exists(clip));
        EXPECT_EQ(clip.parent_path(), folder());
        EXPECT_TRUE(inProgress().empty()) << "the .partial.mov is gone after a normal finish";

        struct stat info {};
        ASSERT_EQ(::stat(clip.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        const auto movie = probeMovie(clip);
        ASSERT_TRUE(movie.ok) << movie.error;
        EXPECT_NE(movie.formatName.find("mov"), std::string::npos);
        const auto video = movie.stream("video");
        ASSERT_TRUE(video);
        EXPECT_EQ(video->codec, "h264");
        EXPECT_EQ(video->width, c.width) << "stored as the sensor delivers it";
        EXPECT_EQ(video->height, c.height);
        const int fps = c.fps;
        EXPECT_EQ(video->frameRate, std::to_string(fps) + "/1");
        EXPECT_EQ(video->averageFrameRate, std::to_string(fps) + "/1") << "constant frame rate";
        EXPECT_NEAR(video->duration, static_cast<double>(video->frames) / fps, 2.0 / fps) << "every frame has its length";
        // --seconds is video recorded, counted from the first picture, to within one frame.
        EXPECT_NEAR(video->duration, c.seconds, 1.0 / fps + 0.001);
        const double keyFrameGap = longestKeyFrameGap(clip);
        EXPECT_GE(keyFrameGap, 0.0) << "the key frames can be read";
        EXPECT_LE(keyFrameGap, 0.5 + 0.001) << "a key frame at least every half second";
        ASSERT_TRUE(video->rotation) << "the recording is turned upright for a phone held up";
        EXPECT_EQ(std::abs(*video->rotation), 90.0);
        EXPECT_EQ(movie.count("audio"), c.sound ? 1 : 0);
        if (c.sound) {
            EXPECT_EQ(movie.stream("audio")->codec, "aac");
            EXPECT_NEAR(movie.stream("audio")->duration, video->duration, 0.25);
        }
    }

    // Both are listed, newest first.
    const CommandRun listed = run({"clips", "--json"});
    ASSERT_EQ(listed.exitCode, 0);
    const QJsonArray clips = QJsonDocument::fromJson(listed.out.toUtf8()).array();
    ASSERT_EQ(clips.size(), 2);
    EXPECT_GE(clips[0].toObject().value("date").toString(), clips[1].toObject().value("date").toString());
    for (const auto& clip : clips) {
        const QJsonObject object = clip.toObject();
        EXPECT_EQ(object.value("bytes").toInteger(),
                  static_cast<qint64>(std::filesystem::file_size(object.value("path").toString().toStdString())));
    }
    const CommandRun text = run({"clips"});
    ASSERT_EQ(text.exitCode, 0);
    ASSERT_EQ(text.lines().size(), 2);
    EXPECT_TRUE(text.lines()[0].endsWith(clips[0].toObject().value("path").toString()));
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d +[\d.]+ [KMG]?B  /)").match(text.lines()[0]).hasMatch())
        << text.lines()[0].toStdString();
}

// The phone stays awake while `velvane record` records: logind holds its sleep lock in block mode
// (as python3-dbusmock plays logind on a private system bus), and not once it has ended.
TEST_F(RecordCommandTest, HoldsASleepInhibitorWhileRecording) {
    if (QProcess::execute("/usr/bin/python3", {"-c", "import dbusmock"}) != 0) GTEST_SKIP() << "python3-dbusmock is missing";
    int argc = 0;
    std::optional<QCoreApplication> app;
    if (QCoreApplication::instance() == nullptr) app.emplace(argc, nullptr);
    QTemporaryDir backlights;
    velvane::testing::MockLogind logind(backlights.path());
    ASSERT_TRUE(logind.available());
    const velvane::testing::Inhibitor sleepLock{"sleep", "Velvane", "Recording video", "block"};
    const auto holdsSleepLock = [&] {
        const auto held = logind.inhibitors();
        return std::find(held.begin(), held.end(), sleepLock) != held.end();
    };

    QProcess process;
    start(process, {"record", "--seconds", "3"}, {"DBUS_SYSTEM_BUS_ADDRESS=" + logind.address()});
    QString err;
    ASSERT_TRUE(waitUntilRecording(process, err)) << err.toStdString();
    EXPECT_TRUE(holdsSleepLock());
    const CommandRun run = finish(process);
    ASSERT_EQ(run.exitCode, 0) << (err + run.err).toStdString();
    EXPECT_TRUE(velvane::testing::MockLogind::waitFor([&] { return !holdsSleepLock(); }));
}

TEST_F(RecordCommandTest, SignalsStopAndSaveTheRecording) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QProcess process;
        start(process, {"record", "--mode", "640x480@30"});
        QString err;
        ASSERT_TRUE(waitUntilRecording(process, err)) << err.toStdString();
        std::this_thread::sleep_for(1500ms);
        ::kill(static_cast<pid_t>(process.processId()), signal);
        const CommandRun result = finish(process);
        EXPECT_FALSE(result.crashed);
        ASSERT_EQ(result.exitCode, 0) << (err + result.err).toStdString();
        ASSERT_GE(result.lines().size(), 1);
        const auto movie = probeMovie(result.lines()[0].toStdString());
        ASSERT_TRUE(movie.ok) << movie.error;
        EXPECT_NEAR(movie.stream("video").value_or(velvane::testing::ProbedStream{}).duration, 1.5, 0.6);
    }
    EXPECT_TRUE(inProgress().empty());
}

// The moments of the kill table: VELVANE_KILL_SECONDS (for example "0.5 1.5 5 20 30", as
// scripts/kill-table runs it) or a short table that keeps the suite quick.
std::vector<double> killMoments() {
    const QString text = qEnvironmentVariable("VELVANE_KILL_SECONDS", "0.5 1.5 5");
    std::vector<double> moments;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) moments.push_back(word.toDouble());
    return moments;
}

// The most video a kill may cost, in seconds: the video fragment under way (half a second) and the
// pictures inside the encoder and on their way to it.
constexpr double kMostLostToAKill = 0.8;

// Killed at any moment, with sound or without: what is left reads whole, and the next start of the
// store (`velvane clips`) turns it into a finished clip as long as the video it holds.
TEST_F(RecordCommandTest, KilledRecordingsReadWholeAndAreRecoveredIntoTheList) {
    for (const bool sound : {false, true}) {
        for (const double seconds : killMoments()) {
            SCOPED_TRACE((sound ? "with sound, killed after " : "silent, killed after ") + std::to_string(seconds) + " s");
            for (const auto& file : files(".mov")) std::filesystem::remove(file);
            QProcess process;
            QStringList args{"record", "--mode", "640x480@30"};
            if (sound) args << "--sound";
            start(process, args);
            QString err;
            ASSERT_TRUE(waitUntilRecording(process, err)) << err.toStdString();
            QElapsedTimer recording;
            recording.start();
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
            const double elapsed = static_cast<double>(recording.elapsed()) / 1000.0;
            ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
            finish(process);

            const auto left = inProgress();
            ASSERT_EQ(left.size(), 1u) << "the in-progress file stays where it was";
            const auto contents = velvane::platform::movie::inspect(left[0]);
            ASSERT_TRUE(contents) << "the movie header is written first";
            const auto before = probeMovie(left[0], true);
            ASSERT_TRUE(before.ok) << before.error;
            // Video fragments close at every key frame (twice a second), sound fragments each second:
            // what a kill loses is the fragment under way and the few pictures inside the encoder.
            const auto video = before.stream("video");
            const long frames = video ? video->decodedFrames : 0;
            EXPECT_GE(static_cast<double>(frames) / 30.0, elapsed - kMostLostToAKill) << frames << " frames";
            if (frames > 0) {
                EXPECT_LE(longestKeyFrameGap(left[0]), 0.5 + 0.001) << "a key frame at least every half second";
            }
            if (sound && elapsed > 2.5) {
                ASSERT_TRUE(before.stream("audio"));
                EXPECT_GE(before.stream("audio")->duration, elapsed - 1.8);
            }

            const CommandRun listed = run({"clips", "--json"});
            const QJsonArray clips = QJsonDocument::fromJson(listed.out.toUtf8()).array();
            EXPECT_TRUE(inProgress().empty());
            if (!contents->playable()) {
                // Killed before the first fragment was whole: nothing to recover, nothing left.
                EXPECT_EQ(clips.size(), 0);
                EXPECT_FALSE(listed.err.contains("Recovered"));
                continue;
            }
            ASSERT_EQ(clips.size(), 1) << listed.err.toStdString();
            EXPECT_TRUE(listed.err.contains("Recovered a recording that was interrupted.")) << listed.err.toStdString();
            const std::filesystem::path clip = clips[0].toObject().value("path").toString().toStdString();
            const auto finished = velvane::platform::movie::inspect(clip);
            ASSERT_TRUE(finished);
            EXPECT_TRUE(finished->finished) << "an ordinary movie with one index: it seeks like any clip";
            const auto after = probeMovie(clip, true);
            ASSERT_TRUE(after.ok) << after.error;
            EXPECT_EQ(after.warnings, "") << "read whole, without a complaint";
            ASSERT_TRUE(after.stream("video"));
            EXPECT_EQ(after.stream("video")->decodedFrames, frames);
            EXPECT_NEAR(after.stream("video")->duration, static_cast<double>(frames) / 30.0, 0.05);
            EXPECT_GE(after.stream("video")->duration, elapsed - kMostLostToAKill);
            EXPECT_LE(after.stream("video")->duration, elapsed + 0.2);
            ASSERT_TRUE(after.stream("video")->rotation) << "upright";
            EXPECT_EQ(std::abs(*after.stream("video")->rotation), 90.0);
            if (sound && before.stream("audio") && before.stream("audio")->decodedFrames > 0) {
                ASSERT_TRUE(after.stream("audio"));
                EXPECT_EQ(after.stream("audio")->decodedFrames, before.stream("audio")->decodedFrames);
            }
        }
    }
}

// Interrupted at any moment from its very start, `velvane record` ends with a saved clip or a clear
// error, never with a crash; a second signal ends it at once. scripts/sigint-loop runs this many
// times at random moments.
// A movie whose pictures lie past 4 GiB (an hour and more at 1920 x 1080): its index needs 64-bit
// chunk offsets. A real recording's fragments are moved past 4 GiB in a sparse file, behind free
// space, then finished as a recording ends and recovered as after a crash; both play and seek.
namespace {

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Copies `from` with `gap` bytes of free space (a sparse hole) between its movie header and its first
// fragment; fragments find their samples relative to themselves, so they stay readable.
bool writeWithGap(const std::filesystem::path& from, const std::filesystem::path& to, std::uint64_t gap) {
    QFile source(QString::fromStdString(from.string()));
    if (!source.open(QIODevice::ReadOnly)) return false;
    const std::string bytes = source.readAll().toStdString();
    std::size_t headerEnd = 0;
    while (headerEnd + 8 <= bytes.size() && bytes.compare(headerEnd + 4, 4, "moof") != 0) {
        const std::uint32_t size = bigEndian32(bytes, headerEnd);
        if (size < 8) return false;
        headerEnd += size;
    }
    if (headerEnd + 8 > bytes.size()) return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(headerEnd));
    // A free atom with a 64-bit size: its body is left unwritten (a hole).
    const std::string type = "free";
    const char large[4] = {0, 0, 0, 1};
    out.write(large, 4);
    out.write(type.data(), 4);
    for (int shift = 56; shift >= 0; shift -= 8) out.put(static_cast<char>((gap >> shift) & 0xff));
    out.seekp(static_cast<std::streamoff>(headerEnd + gap));
    out.write(bytes.data() + headerEnd, static_cast<std::streamsize>(bytes.size() - headerEnd));
    return static_cast<bool>(out);
}

// True when the finished index lists chunk offsets in 64 bits (read from the file's end, where
// finishing appends the index).
bool indexHasLongOffsets(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const auto size = static_cast<std::streamoff>(std::filesystem::file_size(file));
    const std::streamoff tail = std::min<std::streamoff>(size, 1 << 20);
    in.seekg(size - tail);
    std::string bytes(static_cast<std::size_t>(tail), '\0');
    in.read(bytes.data(), tail);
    return bytes.find("co64") != std::string::npos && bytes.find("stco") == std::string::npos;
}

// GStreamer opens the movie, seeks accurately to `seconds` and decodes the picture there; returns its
// time, or nullopt when it cannot (every wait bounded).
std::optional<double> gstreamerSeek(const std::filesystem::path& file, double seconds) {
    using velvane::platform::gst::ElementRef;
    using velvane::platform::gst::ErrorRef;
    using velvane::platform::gst::SampleRef;
    gst_init(nullptr, nullptr);
    GError* rawError = nullptr;
    const ElementRef pipeline = ElementRef::sink(gst_parse_launch(
        "filesrc name=in ! qtdemux ! h264parse ! avdec_h264 ! appsink name=out sync=false", &rawError));
    const ErrorRef error = ErrorRef::adopt(rawError);
    if (!pipeline) return std::nullopt;
    const ElementRef in = ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "in"));
    const ElementRef out = ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    g_object_set(in.get(), "location", file.c_str(), nullptr);
    std::optional<double> landed;
    gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
    if (gst_element_get_state(pipeline.get(), nullptr, nullptr, 20 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS &&
        gst_element_seek_simple(pipeline.get(), GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                static_cast<gint64>(seconds * GST_SECOND))) {
        const SampleRef sample = SampleRef::adopt(gst_app_sink_try_pull_preroll(GST_APP_SINK(out.get()), 20 * GST_SECOND));
        const GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
        if (buffer != nullptr && GST_BUFFER_PTS_IS_VALID(buffer)) {
            landed = static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND;
        }
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return landed;
}

// ffprobe seeks to `seconds` and decodes the first picture from there; returns its time.
std::optional<double> ffprobeSeek(const std::filesystem::path& file, double seconds) {
    const auto run = velvane::testing::runTool({"ffprobe", "-v", "error", "-read_intervals", std::to_string(seconds) + "%+#1",
                                                "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of",
                                                "csv=p=0", file.string()},
                                               std::chrono::seconds(60));
    if (!run.exited || run.exitCode != 0 || run.out.empty()) return std::nullopt;
    return std::stod(run.out);
}

}  // namespace

TEST_F(RecordCommandTest, MoviesPastFourGibibytesFinishAndRecoverWithLongOffsets) {
    // A real recording, killed, leaves its fragments.
    QProcess process;
    start(process, {"record", "--mode", "640x480@30"});
    QString err;
    ASSERT_TRUE(waitUntilRecording(process, err)) << err.toStdString();
    std::this_thread::sleep_for(2500ms);
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    finish(process);
    const auto left = inProgress();
    ASSERT_EQ(left.size(), 1u);
    const auto original = probeMovie(left[0], true);
    ASSERT_TRUE(original.ok && original.stream("video")) << original.error;
    const long frames = original.stream("video")->decodedFrames;
    ASSERT_GE(frames, 45) << "at least a second and a half of pictures";
    const std::filesystem::path fragments = home_.filePath("fragments.mov").toStdString();
    std::filesystem::rename(left[0], fragments);

    constexpr std::uint64_t kGap = (4ULL << 30) + (64ULL << 20);
    const std::filesystem::path finishedHere = home_.filePath("finished.partial.mov").toStdString();
    const std::filesystem::path recovered = left[0];  // back where the crash left it
    for (const auto& file : {finishedHere, recovered}) ASSERT_TRUE(writeWithGap(fragments, file, kGap));

    // Finished as the movie output finishes a recording that ends.
    ASSERT_FALSE(velvane::platform::movie::finish(finishedHere));
    // Recovered by the next start of the store.
    const CommandRun listed = run({"clips", "--json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QJsonArray clips = QJsonDocument::fromJson(listed.out.toUtf8()).array();
    ASSERT_EQ(clips.size(), 1) << listed.err.toStdString();
    EXPECT_GT(clips[0].toObject().value("bytes").toInteger(), static_cast<qint64>(kGap));
    const std::filesystem::path clip = clips[0].toObject().value("path").toString().toStdString();

    for (const auto& movie : {finishedHere, clip}) {
        SCOPED_TRACE(movie.filename().string());
        EXPECT_GT(std::filesystem::file_size(movie), 4ULL << 30);
        const auto contents = velvane::platform::movie::inspect(movie);
        ASSERT_TRUE(contents);
        EXPECT_TRUE(contents->finished);
        EXPECT_TRUE(indexHasLongOffsets(movie)) << "chunk offsets past 4 GiB need 64 bits";
        const auto probed = probeMovie(movie, true);
        ASSERT_TRUE(probed.ok) << probed.error;
        EXPECT_EQ(probed.warnings, "");
        ASSERT_TRUE(probed.stream("video"));
        EXPECT_EQ(probed.stream("video")->decodedFrames, frames) << "every picture plays";
        const auto ffprobeLanded = ffprobeSeek(movie, 1.0);
        ASSERT_TRUE(ffprobeLanded);
        EXPECT_NEAR(*ffprobeLanded, 1.0, 0.5) << "ffprobe seeks into it";
        const auto gstreamerLanded = gstreamerSeek(movie, 1.2);
        ASSERT_TRUE(gstreamerLanded);
        EXPECT_NEAR(*gstreamerLanded, 1.2, 1.0 / 30 + 0.001) << "GStreamer seeks to the picture asked for";
    }
}

TEST_F(RecordCommandTest, InterruptedAtAnyMomentEndsWithAClipOrAnError) {
    // SIGINT's default action for the children, whatever this test inherited.
    std::signal(SIGINT, SIG_DFL);
    // Before main() (the dynamic loader loading Qt and GStreamer: more than 100 ms on a loaded
    // machine, several times that in a sanitizer build) a signal ends the process the default way,
    // before it has opened or written anything; scripts/sigint-loop covers those first moments too.
    // The moments here count from the time this build takes to get there, as `--version` shows.
    QElapsedTimer startup;
    startup.start();
    ASSERT_EQ(run({"--version"}).exitCode, 0);
    const auto startupMs = static_cast<int>(startup.elapsed());
    for (const int momentMs : {100, 250, 500, 800, 1300, 2300}) {
        const int delayMs = startupMs + momentMs;
        SCOPED_TRACE("SIGINT after " + std::to_string(delayMs) + " ms");
        QProcess process;
        start(process, {"record", "--mode", "640x480@30", "--sound"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        const CommandRun result = finish(process, 30000);
        ASSERT_FALSE(result.crashed) << result.err.toStdString();
        if (result.exitCode == 0) {
            ASSERT_EQ(result.lines().size(), 2) << "the clip and its details";
            EXPECT_TRUE(kFinishedName.match(result.lines()[0]).hasMatch());
        } else {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_FALSE(result.err.trimmed().isEmpty()) << "a failure says why";
        }
        EXPECT_TRUE(inProgress().empty());
    }

    // Twice: the second signal does not wait for the movie to be saved.
    QProcess process;
    start(process, {"record", "--mode", "640x480@30"});
    QString err;
    ASSERT_TRUE(waitUntilRecording(process, err)) << err.toStdString();
    std::this_thread::sleep_for(1500ms);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    const CommandRun twice = finish(process, 10000);
    EXPECT_FALSE(twice.crashed);
    EXPECT_TRUE(twice.exitCode == 1 || twice.exitCode == 0) << twice.err.toStdString();
    run({"clips"});
    EXPECT_TRUE(inProgress().empty()) << "left for the next start, which recovers it";
}

// A full disk with no reserve at all, with sound: the file system (a 1 MiB tmpfs in a mount namespace
// of its own) fills while recording. The clip is saved, listed, finished and plays to its end.
TEST_F(RecordCommandTest, FullDiskWithoutReserveLeavesAFinishedClip) {
    if (QProcess::execute("unshare", {"-m", "--propagation", "private", "true"}) != 0) {
        GTEST_SKIP() << "no mount namespace can be made here";
    }
    const QString data = home_.path() + "/small";
    const QString out = home_.path() + "/out";
    QDir().mkpath(data);
    QDir().mkpath(out);
    const QString script = QStringLiteral(
        "set -u; mount -t tmpfs -o size=1m,mode=0700 velvane-full \"$DATA\" || exit 77; "
        "\"$VELVANE\" record --mode 1920x1080@30 --sound --seconds 60 >\"$OUT/record.out\" 2>\"$OUT/record.err\"; "
        "echo $? >\"$OUT/record.code\"; "
        "\"$VELVANE\" clips --json >\"$OUT/clips.json\" 2>\"$OUT/clips.err\"; "
        "cp \"$DATA\"/velvane/Documents/Recordings/* \"$OUT/\" 2>/dev/null; exit 0");
    QProcess shell;
    QProcessEnvironment env = environment({"VELVANE_DISK_RESERVE_MB=0"});
    env.insert("XDG_DATA_HOME", data);
    env.insert("DATA", data);
    env.insert("OUT", out);
    env.insert("VELVANE", VELVANE_BINARY);
    shell.setProcessEnvironment(env);
    shell.start("unshare", {"-m", "--propagation", "private", "sh", "-c", script});
    ASSERT_TRUE(shell.waitForFinished(120000));
    if (shell.exitCode() == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

    auto text = [&](const char* name) {
        QFile file(out + "/" + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_EQ(text("record.code").trimmed(), "1") << text("record.err").toStdString();
    const QStringList lines = text("record.out").split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 1) << "the clip is saved all the same: " << text("record.err").toStdString();
    EXPECT_TRUE(kFinishedName.match(lines[0]).hasMatch()) << lines[0].toStdString();
    const QJsonArray clips = QJsonDocument::fromJson(text("clips.json").toUtf8()).array();
    ASSERT_EQ(clips.size(), 1) << "listed";
    EXPECT_EQ(clips[0].toObject().value("path").toString(), lines[0]);

    const std::filesystem::path copy = (out + "/" + QFileInfo(lines[0]).fileName()).toStdString();
    const auto contents = velvane::platform::movie::inspect(copy);
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->finished);
    EXPECT_GT(contents->audioSamples, 0u);
    const auto movie = probeMovie(copy, true);
    ASSERT_TRUE(movie.ok) << movie.error;
    EXPECT_EQ(movie.warnings, "");
    ASSERT_TRUE(movie.stream("video"));
    ASSERT_TRUE(movie.stream("audio"));
    EXPECT_EQ(movie.stream("video")->decodedFrames, movie.stream("video")->frames) << "plays to its end";
    EXPECT_GT(movie.stream("video")->duration, 1.0);
    EXPECT_NEAR(movie.stream("audio")->duration, movie.stream("video")->duration, 1.2);
}

TEST_F(RecordCommandTest, FullStorageSavesThePlayableClipAndReportsTheError) {
    const CommandRun result = run({"record", "--mode", "640x480@30", "--seconds", "3"}, {"VELVANE_DISK_RESERVE_MB=1000000000000"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.err.contains("almost out of storage")) << result.err.toStdString();
    ASSERT_GE(result.lines().size(), 1) << "the clip is saved all the same";
    const std::filesystem::path clip = result.lines()[0].toStdString();
    EXPECT_TRUE(kFinishedName.match(result.lines()[0]).hasMatch());
    const auto movie = probeMovie(clip, true);
    ASSERT_TRUE(movie.ok) << movie.error;
    ASSERT_TRUE(movie.stream("video"));
    EXPECT_GE(movie.stream("video")->decodedFrames, 1);
    EXPECT_LT(movie.stream("video")->duration, 2.0) << "stopped early, not after the three seconds asked";
    EXPECT_TRUE(inProgress().empty());
}

TEST_F(RecordCommandTest, RejectsWhatCannotBeRecorded) {
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"unknown option", {"record", "--loud"}, 2, "unknown option --loud"},
        {"bad mode text", {"record", "--mode", "big"}, 2, "--mode takes"},
        {"bad seconds", {"record", "--seconds", "-1"}, 2, "--seconds takes"},
        {"bad camera", {"record", "--camera", "side"}, 2, "--camera takes"},
        {"mode not offered", {"record", "--mode", "1000x1000@30", "--seconds", "1"}, 1, "doesn’t offer 1000x1000@30"},
        {"bad clips option", {"clips", "--yaml"}, 2, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.message))) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
    }
    EXPECT_TRUE(files(".mov").empty());
}

namespace {

std::string contentsOf(const std::filesystem::path& file) {
    QFile stream(QString::fromStdString(file.string()));
    if (!stream.open(QIODevice::ReadOnly)) return {};
    return stream.readAll().toStdString();
}

}  // namespace

// A recording in parts killed in the middle of its third part: the two parts before it are finished
// clips already and stay exactly as they were; the part under way is recovered into the list like
// any recording a kill interrupted. Every part is upright, begins with a key frame, and together they
// hold the video recorded up to the kill.
TEST_F(RecordCommandTest, AKillInTheMiddleOfAPartLeavesEarlierPartsWholeAndRecoversTheCurrentOne) {
    QProcess process;
    start(process, {"record", "--mode", "640x480@30", "--sound", "--split", "2s"});
    QString err;
    ASSERT_TRUE(waitUntilRecording(process, err)) << err.toStdString();
    QElapsedTimer recording;
    recording.start();
    // The kill lands once the third part holds pictures of its own: a busy machine writes the parts
    // later than the clock says, and a part killed before its first whole picture has nothing to
    // recover (recovery removes it without a word).
    QElapsedTimer waited;
    waited.start();
    const auto thirdPartPlays = [&] {
        const auto current = inProgress();
        if (current.size() != 1 || files(".mov").size() != 3) return false;
        const auto summary = velvane::platform::movie::inspect(current.front());
        return summary && summary->playable();
    };
    while (!thirdPartPlays() && waited.elapsed() < 30000) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(thirdPartPlays()) << "the third part never held a picture";
    std::this_thread::sleep_for(recording.elapsed() < 5200 ? 5200ms - std::chrono::milliseconds(recording.elapsed()) : 300ms);
    const double elapsed = static_cast<double>(recording.elapsed()) / 1000.0;
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    finish(process);

    const auto earlier = files(".mov");
    const auto current = inProgress();
    ASSERT_EQ(current.size(), 1u) << "only the part under way is left in progress";
    std::vector<std::pair<std::filesystem::path, std::string>> finished;
    for (const auto& file : earlier) {
        if (file.filename().string().find(".partial.") == std::string::npos) finished.emplace_back(file, contentsOf(file));
    }
    ASSERT_EQ(finished.size(), 2u) << "two whole parts before the kill";

    const CommandRun listed = run({"clips", "--json"});
    EXPECT_TRUE(listed.err.contains("Recovered a recording that was interrupted.")) << listed.err.toStdString();
    EXPECT_TRUE(inProgress().empty());
    for (const auto& [file, bytes] : finished) EXPECT_EQ(contentsOf(file), bytes) << file << " was touched";
    const QJsonArray clips = QJsonDocument::fromJson(listed.out.toUtf8()).array();
    ASSERT_EQ(clips.size(), 3);
    double total = 0;
    for (const auto& value : clips) {
        const std::filesystem::path clip = value.toObject().value("path").toString().toStdString();
        SCOPED_TRACE(clip.string());
        const auto movie = probeMovie(clip, true);
        ASSERT_TRUE(movie.ok) << movie.error;
        EXPECT_EQ(movie.warnings, "");
        const auto video = movie.stream("video");
        ASSERT_TRUE(video);
        ASSERT_TRUE(video->rotation);
        EXPECT_EQ(std::abs(*video->rotation), 90.0);
        ASSERT_TRUE(movie.stream("audio"));
        const auto packets = velvane::testing::probePackets(clip, "v:0");
        ASSERT_FALSE(packets.empty());
        EXPECT_TRUE(packets.front().key);
        total += video->duration;
        const auto summary = velvane::platform::movie::inspect(clip);
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->finished);
    }
    EXPECT_GE(total, elapsed - kMostLostToAKill);
    EXPECT_LE(total, elapsed + 0.2);
}

// A loop of one-second parts under a 1 MiB cap (about twelve seconds of the virtual camera at 1080p),
// stopped in the middle of a part after fourteen seconds: the clips left are parts of this
// recording within the cap, each whole (the last one cut by the stop); the clip of an earlier
// recording, the oldest in the store, is never touched.
TEST_F(RecordCommandTest, TheLoopKeepsTheLatestPartsOfItsOwnRecordingWithinTheCap) {
    const CommandRun other = run({"record", "--mode", "640x480@30", "--seconds", "2"});
    ASSERT_EQ(other.exitCode, 0) << other.err.toStdString();
    const std::filesystem::path otherClip = other.lines().value(0).toStdString();
    const std::string otherBytes = contentsOf(otherClip);
    ASSERT_FALSE(otherBytes.empty());

    QProcess process;
    start(process, {"record", "--mode", "1920x1080@30", "--split", "1s", "--keep", "1M"});
    QString err;
    ASSERT_TRUE(waitUntilRecording(process, err)) << err.toStdString();
    std::this_thread::sleep_for(14500ms);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    const CommandRun result = finish(process);
    ASSERT_EQ(result.exitCode, 0) << (err + result.err).toStdString();
    EXPECT_TRUE(result.err.contains("oldest parts were deleted")) << result.err.toStdString();

    EXPECT_EQ(contentsOf(otherClip), otherBytes);
    EXPECT_TRUE(inProgress().empty());
    std::uintmax_t kept = 0;
    int parts = 0;
    for (const auto& file : files(".mov")) {
        if (file == otherClip) continue;
        ++parts;
        kept += std::filesystem::file_size(file);
        const auto movie = probeMovie(file);
        EXPECT_TRUE(movie.ok && movie.stream("video")) << file;
    }
    EXPECT_GE(parts, 2);
    EXPECT_LT(parts, 14) << "not every part fits in 1 MiB";
    EXPECT_LE(kept, std::uintmax_t{1} << 20) << "the parts kept stay within the cap";
    EXPECT_EQ(static_cast<int>(result.lines().size()), 2 * parts) << "each part kept is reported";
}
