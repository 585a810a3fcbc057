// What recording costs, each recorder in a child process of its own so that CPU time and peak
// memory are its own, all in one run.
//
// Virtual camera (the default): 1920 x 1080 at 30 for a minute through the whole application path
// (RecorderState, engine, session, recording branch) against a bare pipeline of the same elements
// (virtual camera -> the branch's own chain -> qtmux -> filesink, parsed from a gst-launch-1.0
// description).
//
// PipeWire camera (--pipewire, run through pipewire_bench.sh, which starts a private PipeWire with
// two camera nodes and a microphone node of the test camera tool): camera-like pictures at 1280 x 720,
// 1920 x 1080 and 3840 x 2160 at 30, without and with sound, each recorded by
//   - the application, as `velvane record` drives it (from the back camera);
//   - the minimal bare pipeline, from the second node (the same pictures): pipewiresrc ! caps !
//     encoder ! parser ! muxer ! filesink (and for sound pipewiresrc ! caps ! audioconvert ! AAC
//     encoder ! parser into the same muxer: the encoders take floating-point samples), nothing
//     Velvane adds;
//   - ffmpeg with libx264 ultrafast at the same bitrate and key interval, reading the same
//     pictures from the camera tool through a pipe (its sound: ffmpeg's own 440 Hz tone, AAC).
//     ffmpeg runs twice: with x264's own thread count and with the application's.
// The four run one after the other for each mode, or at the same time with --side-by-side.
//
// Reported per recorder: frames in the file against frames expected (the video track's length
// times the rate: a picture lost leaves a gap), frames the constant-rate stage repeated or dropped
// (application only), pictures the recorder's camera did not deliver ("camera miss": ticks it let
// go by while busy + ticks it found all its buffers held; PipeWire cameras only), CPU seconds per
// second of recording, peak resident memory and how much of
// it is the camera's buffers (shared memory the camera owns, mapped here too while a stage reads a
// picture); then the application's CPU and peak memory, whole and its own (the camera's buffers
// left out), as ratios of the others'. The CPU figure is taken over the
// middle of each recording (after a 2-second warm-up, for --seconds): what a recording costs while
// it runs. The whole figure adds what starting and saving it costs once (for the application:
// finishing the movie, reading it back, describing the new clip), over the seconds recorded.
//
//   bench_recording [--seconds N] [--mode WIDTHxHEIGHT@FPS]
//   pipewire_bench.sh BENCH CAMERA_TOOL [--seconds N] [--sizes 1280x720,1920x1080,3840x2160] [--repeat N]
//                     [--side-by-side]
//
// With --repeat N each mode runs N rounds of the four recorders, and the ratios compare each
// recorder's medians: on a shared machine one round's ratio moves by a tenth at 720p. With
// --side-by-side the four of a round record at the same time, each from a camera of its own (the
// application from the back camera, the bare pipeline from a second node sending the same
// pictures, ffmpeg from its own pipes), so that the machine's other load falls on all of them alike.
//
// The goals: CPU at most 1.05 x the bare pipeline's and 1.0 x ffmpeg's, peak memory at most 1.2 x
// the bare pipeline's, every picture written once.

#include <gst/gst.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gst/gst_platform.h"
#include "platform/gst/gst_ref.h"
#include "platform/gst/capture/gst_capture_session.h"
#include "platform/gst/recording/recording_branch.h"
#include "platform/posix/processors.h"
#include "platform/gst/capture/virtual_camera.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/system_services.h"
#include "state/recorder_state.h"

namespace {

using namespace velvane;
using platform::gst::BusRef;
using platform::gst::ElementRef;
using platform::gst::ErrorRef;
using platform::gst::MessageRef;

// The names the private PipeWire of pipewire_bench.sh gives its nodes.
constexpr const char* kCameraNode = "BenchCamera";  // the application's (the back camera)
constexpr const char* kBareCameraNode = "BenchCameraBare";  // the same pictures, for the bare pipeline
constexpr const char* kMicrophoneNode = "BenchMicrophone";

// Recording runs this long before the steady figures are taken: start-up is over.
constexpr int kWarmUpMs = 2000;

struct Options {
    int seconds = 60;
    int width = 1920;
    int height = 1080;
    int fps = 30;
    bool sound = false;
    bool pipewire = false;  // the PipeWire camera, not the virtual one
    std::string cameraTool;  // the test camera tool, for the pictures ffmpeg reads
    std::vector<std::pair<int, int>> sizes{{1280, 720}, {1920, 1080}, {3840, 2160}};
    int repeat = 1;  // PipeWire modes: rounds of all four recorders per mode, compared by their medians
    bool sideBySide = false;  // PipeWire modes: the four recorders of a round at the same time
    // PipeWire modes: the files where the application's and the bare pipeline's cameras count the
    // pictures they did not deliver (the test camera's --misses)
    std::string applicationCameraMisses, bareCameraMisses;
};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A memory figure of this process from /proc/self/status (`field` with its colon), in MiB.
double statusMiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
    }
    return 0;
}

// Peak resident set.
double peakMemoryMiB() { return statusMiB("VmHWM:"); }

// Shared memory mapped: the camera's buffers, which PipeWire shares by descriptor. Resident here as
// well as in the camera, but the camera's memory, not the recorder's.
double sharedMemoryMiB() { return statusMiB("RssShmem:"); }

// The counters of the constant-rate stage (videorate) inside `bin`.
struct RateCounters {
    guint64 in = 0, out = 0, dropped = 0, duplicated = 0;
};
RateCounters rateCounters(GstElement* bin) {
    RateCounters counters;
    const auto it = platform::gst::Ref<GstIterator>::adopt(gst_bin_iterate_recurse(GST_BIN(bin)));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it.get(), &item) == GST_ITERATOR_OK) {
        auto* element = static_cast<GstElement*>(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && std::strcmp(GST_OBJECT_NAME(factory), "videorate") == 0) {
            g_object_get(element, "in", &counters.in, "out", &counters.out, "drop", &counters.dropped, "duplicate",
                         &counters.duplicated, nullptr);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    return counters;
}

// The file's video track as ffprobe reads it: pictures (counted packet by packet; a fragmented
// movie's header holds no count) and length in seconds.
struct Track {
    long frames = 0;
    double seconds = 0;
};
Track videoTrack(const std::string& file) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                            "stream=nb_read_packets,duration", "-of", "default=nw=1", QString::fromStdString(file)});
    probe.waitForFinished(60000);
    Track track;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("nb_read_packets=")) track.frames = line.section('=', 1).toLong();
        if (line.startsWith("duration=")) track.seconds = line.section('=', 1).toDouble();
    }
    return track;
}

// The steady figure: CPU time over `window` seconds of wall time in the middle of the recording.
// The whole figure: CPU time from the start of the recording until it is saved, over the seconds
// recorded; it adds what starting and finishing a recording cost once.
struct Cpu {
    double steady = 0;
    double window = 0;
    double whole = 0;
    double recorded = 0;
    double shared = 0;  // the camera's buffers mapped at the end of the window, MiB
};

void report(const Cpu& cpu, const RateCounters& rate, const std::string& file) {
    const Track track = videoTrack(file);
    std::printf("RESULT cpu=%.3f window=%.3f whole=%.3f recorded=%.3f frames=%ld length=%.3f in=%llu dropped=%llu "
                "duplicated=%llu peak=%.1f shared=%.1f\n",
                cpu.steady, cpu.window, cpu.whole, cpu.recorded, track.frames, track.seconds,
                static_cast<unsigned long long>(rate.in),
                static_cast<unsigned long long>(rate.dropped), static_cast<unsigned long long>(rate.duplicated),
                peakMemoryMiB(), cpu.shared);
    std::fflush(stdout);
}

bool runUntil(const std::function<bool()>& condition, int timeoutMs) {
    // Sleeps in the event loop between checks; the ticker wakes it to look again.
    QTimer ticker;
    ticker.start(20);
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for `ms`, waking for nothing but what the application itself does (as in
// `velvane record`), so the measured window holds no ticks of the bench's own.
void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The application path, exactly as `velvane record` drives it.
int runApplication(int argc, char** argv, const Options& options) {
    QCoreApplication app(argc, argv);
    platform::QtMainQueue mainQueue;
    platform::qt::SystemServices services;
    platform::gst::GstCapturePlatform capture;
    state::RecorderState recorder(capture, mainQueue, services.services());
    recorder.prepare();
    if (!runUntil([&] { return !recorder.configuring() && recorder.previewReady(); }, 30000)) return 1;
    recorder.choose(engine::VideoMode{{options.width, options.height}, options.fps});
    if (!runUntil([&] { return !recorder.configuring(); }, 30000) || !recorder.previewReady()) {
        std::fprintf(stderr, "preview failed: %s\n", recorder.message().toUtf8().constData());
        return 1;
    }
    auto* tap = dynamic_cast<platform::gst::GstCaptureSession*>(recorder.engine().session().get());

    const double cpuBefore = cpuSeconds();
    recorder.setSound(options.sound);
    recorder.record();
    if (!runUntil([&] { return recorder.phase() == state::RecorderState::Phase::Recording; }, 30000)) return 1;
    QElapsedTimer recording;
    recording.start();
    runEventsFor(kWarmUpMs);
    Cpu cpu;
    const double steadyFrom = cpuSeconds();
    QElapsedTimer window;
    window.start();
    runEventsFor(options.seconds * 1000);
    cpu.steady = cpuSeconds() - steadyFrom;
    cpu.window = static_cast<double>(window.elapsed()) / 1000.0;
    cpu.shared = sharedMemoryMiB();
    RateCounters rate;
    if (tap != nullptr) {
        const auto branch = ElementRef::adopt(gst_bin_get_by_name(GST_BIN(tap->pipeline()), "recording"));
        if (branch) rate = rateCounters(branch.get());
    }
    cpu.recorded = static_cast<double>(recording.elapsed()) / 1000.0;
    recorder.stop(false);
    if (!runUntil([&] { return recorder.phase() == state::RecorderState::Phase::Ready; }, 60000)) return 1;
    cpu.whole = cpuSeconds() - cpuBefore;
    if (recorder.recordingError() || recorder.clips().empty()) return 1;
    report(cpu, rate, recorder.clips().front().url.string());
    return 0;
}

// The same elements in a bare pipeline, as gst-launch-1.0 would run the description.
// On the PipeWire camera: the minimal pipeline, with the encoders (and their settings) the
// application would choose.
std::optional<std::string> minimalDescription(const Options& options, const std::string& file) {
    const platform::gst::RecordingFormat format{options.width, options.height, options.fps, 1, options.sound};
    const auto video = platform::gst::chooseVideoEncoder(format);
    const auto audio = platform::gst::chooseAudioEncoder();
    if (!video || (options.sound && !audio)) return std::nullopt;
    std::string description = std::string("pipewiresrc target-object=") + kBareCameraNode +
                              " do-timestamp=true ! video/x-raw,format=I420,width=" + std::to_string(options.width) +
                              ",height=" + std::to_string(options.height) + ",framerate=" + std::to_string(options.fps) +
                              "/1 ! " + platform::gst::describe(*video) + " ! h264parse ! qtmux name=mux ! filesink location=\"" +
                              file + "\"";
    if (options.sound) {
        description += std::string(" pipewiresrc target-object=") + kMicrophoneNode +
                       " do-timestamp=true ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! audioconvert ! " +
                       platform::gst::describe(*audio) + " ! aacparse ! mux.";
    }
    return description;
}

// On the virtual camera: the same elements as the application's recording branch.
std::optional<std::string> sameElementsDescription(const Options& options, const std::string& file) {
    const platform::gst::RecordingFormat format{options.width, options.height, options.fps, 1, false};
    auto plan = platform::gst::planBranch(format, file);
    if (!plan) return std::nullopt;
    return std::string(platform::gst::kVirtualCameraElement) + " is-live=true ! video/x-raw,format=I420,width=" +
           std::to_string(options.width) + ",height=" + std::to_string(options.height) +
           ",framerate=" + std::to_string(options.fps) + "/1 ! " + platform::gst::describe(plan.value().video) +
           " ! mux. " + platform::gst::describe(plan.value().muxer) + " name=mux ! " +
           platform::gst::describe(plan.value().sink);
}

int runBare(const Options& options, const std::string& file) {
    platform::gst::initializeGStreamer();
    const auto planned = options.pipewire ? minimalDescription(options, file) : sameElementsDescription(options, file);
    if (!planned) return 1;
    const std::string& description = *planned;
    std::fprintf(stderr, "bare: %s\n", description.c_str());
    GError* raw = nullptr;
    const ElementRef pipeline = ElementRef::sink(gst_parse_launch(description.c_str(), &raw));
    if (const ErrorRef error = ErrorRef::adopt(raw)) {
        std::fprintf(stderr, "%s\n", error->message);
        return 1;
    }
    const double cpuBefore = cpuSeconds();
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const BusRef bus = BusRef::adopt(gst_element_get_bus(pipeline.get()));
    // Any message before the time is up is a failure; the timeout is the normal path.
    const auto runFor = [&](GstClockTime time) {
        return !MessageRef::adopt(gst_bus_timed_pop_filtered(
            bus.get(), time, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
    };
    Cpu cpu;
    const auto started = std::chrono::steady_clock::now();
    if (!runFor(kWarmUpMs * GST_MSECOND)) return 1;
    const double steadyFrom = cpuSeconds();
    const auto windowFrom = std::chrono::steady_clock::now();
    if (!runFor(static_cast<GstClockTime>(options.seconds) * GST_SECOND)) return 1;
    cpu.steady = cpuSeconds() - steadyFrom;
    cpu.window = std::chrono::duration<double>(std::chrono::steady_clock::now() - windowFrom).count();
    cpu.shared = sharedMemoryMiB();
    cpu.recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const RateCounters rate = rateCounters(pipeline.get());
    gst_element_send_event(pipeline.get(), gst_event_new_eos());
    const MessageRef done = MessageRef::adopt(gst_bus_timed_pop_filtered(
        bus.get(), 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
    const bool ok = done && GST_MESSAGE_TYPE(done.get()) == GST_MESSAGE_EOS;
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    cpu.whole = cpuSeconds() - cpuBefore;
    if (!ok) return 1;
    report(cpu, rate, file);
    return 0;
}

// How long a recorder of `seconds` may take in all (starting, warming up, finishing and checking
// the movie included) before it counts as hung and is killed.
std::chrono::seconds childBound(int seconds) { return std::chrono::seconds(seconds + 120); }

// Whether `pid` ends within `bound`; if not, it is killed (it ends then).
bool endsWithin(pid_t pid, std::chrono::seconds bound) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return true;  // already reaped, or no pidfds: the wait that follows will tell
    pollfd watch{fd, POLLIN, 0};
    const bool ended = ::poll(&watch, 1, static_cast<int>(std::chrono::milliseconds(bound).count())) == 1;
    ::close(fd);
    if (!ended) ::kill(pid, SIGKILL);
    return ended;
}

// The figures a child printed.
std::optional<std::map<std::string, double>> runChild(const char* self, const QStringList& args,
                                                     const QProcessEnvironment& environment, int seconds) {
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, args);
    if (!child.waitForFinished(static_cast<int>(std::chrono::milliseconds(childBound(seconds)).count()))) {
        child.kill();
        child.waitForFinished(5000);
        return std::nullopt;
    }
    if (child.exitCode() != 0) return std::nullopt;
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    std::map<std::string, double> values;
    for (const QString& line : output.split('\n')) {
        if (!line.startsWith("RESULT ")) continue;
        for (const QString& pair : line.mid(7).split(' ', Qt::SkipEmptyParts)) {
            values[pair.section('=', 0, 0).toStdString()] = pair.section('=', 1).toDouble();
        }
    }
    if (values.empty()) return std::nullopt;
    return values;
}

using Figures = std::map<std::string, double>;

// ffmpeg reading the camera tool's pictures from a pipe; its own CPU time and peak memory, as the
// kernel counted them when it ended. `threads` 0 leaves x264's thread count to x264 (one and a
// half per processor); otherwise ffmpeg's x264 runs that many, as the application's does.
std::optional<Figures> runFfmpeg(const Options& options, const std::string& file, int threads) {
    const double fps = options.fps;
    const std::string kbps = std::to_string(platform::gst::videoBitrateKbps(options.width, options.height, fps));
    const std::string keyInterval = std::to_string(std::max(1L, std::lround(fps / 2)));
    const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    // Warm-up, the measured window, and a second to end in.
    const std::string frames = std::to_string((options.seconds + kWarmUpMs / 1000 + 1) * options.fps);
    std::vector<std::string> producer{options.cameraTool, "--raw", "I420:" + size + "@" + std::to_string(options.fps),
                                      "--frames", frames};
    std::vector<std::string> consumer{"ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                      "-video_size", size, "-framerate", std::to_string(options.fps), "-i", "pipe:0"};
    if (options.sound) {
        for (const char* arg : {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-map", "0:v", "-map",
                                "1:a", "-c:a", "aac", "-b:a", "128k", "-ac", "2", "-shortest"}) {
            consumer.emplace_back(arg);
        }
    }
    for (const std::string& arg : {std::string("-c:v"), std::string("libx264"), std::string("-preset"),
                                   std::string("ultrafast"), std::string("-b:v"), kbps + "k", std::string("-g"), keyInterval}) {
        consumer.push_back(arg);
    }
    if (threads > 0) {
        consumer.emplace_back("-threads");
        consumer.push_back(std::to_string(threads));
    }
    consumer.emplace_back("-y");
    consumer.push_back(file);
    auto argv = [](std::vector<std::string>& args) {
        std::vector<char*> list;
        for (std::string& arg : args) list.push_back(arg.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> producerArgs = argv(producer);
    std::vector<char*> consumerArgs = argv(consumer);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    const pid_t tool = ::fork();
    if (tool == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::execv(producerArgs[0], producerArgs.data());
        ::_exit(127);
    }
    const pid_t encoder = ::fork();
    if (encoder == 0) {
        ::dup2(pipeEnds[0], STDIN_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::execvp(consumerArgs[0], consumerArgs.data());
        ::_exit(127);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    if (tool < 0 || encoder < 0) return std::nullopt;
    // The steady figure from the kernel's count of ffmpeg's CPU time so far.
    const auto cpuOf = [encoder] {
        std::ifstream stat("/proc/" + std::to_string(encoder) + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto fields = QString::fromStdString(text.substr(text.rfind(')') + 2)).split(' ');
        // utime and stime are the 14th and 15th fields; the 3rd is the first after the name.
        if (fields.size() < 13) return 0.0;
        return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    };
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(started + std::chrono::milliseconds(kWarmUpMs));
    const double steadyFrom = cpuOf();
    const auto windowFrom = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(windowFrom + std::chrono::seconds(options.seconds));
    const double steady = cpuOf() - steadyFrom;
    const double window = std::chrono::duration<double>(std::chrono::steady_clock::now() - windowFrom).count();
    int status = 0;
    rusage usage{};
    const bool inTime = endsWithin(encoder, childBound(options.seconds));
    const bool encoded =
        ::wait4(encoder, &status, 0, &usage) == encoder && inTime && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    int toolStatus = 0;
    endsWithin(tool, std::chrono::seconds(10));  // it ends when ffmpeg stops reading, at the latest
    ::waitpid(tool, &toolStatus, 0);
    if (!encoded) return std::nullopt;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    const Track track = videoTrack(file);
    return Figures{{"cpu", steady},
                   {"window", window},
                   {"whole", seconds(usage.ru_utime) + seconds(usage.ru_stime)},
                   {"recorded", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()},
                   {"frames", static_cast<double>(track.frames)},
                   {"length", track.seconds},
                   {"dropped", 0},
                   {"duplicated", 0},
                   {"peak", static_cast<double>(usage.ru_maxrss) / 1024.0},
                   {"shared", 0}};  // it reads a pipe
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Each figure's median over several runs of one recorder (of two, the mean).
Figures medians(const std::vector<Figures>& runs) {
    Figures result;
    for (const auto& entry : runs.front()) {
        std::vector<double> values;
        for (const Figures& run : runs) values.push_back(run.at(entry.first));
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        result[entry.first] = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    return result;
}

double cpuPerSecond(const Figures& v) { return v.at("cpu") / v.at("window"); }
double wholeCpuPerSecond(const Figures& v) { return v.at("whole") / v.at("recorded"); }

// A figure some recorders do not have (the camera's misses: ffmpeg reads a pipe), as 0.
double figure(const Figures& v, const char* name) {
    const auto found = v.find(name);
    return found == v.end() ? 0.0 : found->second;
}

// What the test camera wrote in its --misses file: pictures it did not deliver, busy and starved.
struct CameraMisses {
    double busy = 0;
    double starved = 0;
};

CameraMisses readMisses(const std::string& path) {
    CameraMisses misses;
    if (path.empty()) return misses;
    std::ifstream file(path);
    std::string busyWord, starvedWord;
    file >> busyWord >> misses.busy >> starvedWord >> misses.starved;
    if (!file || busyWord != "busy" || starvedWord != "starved") return {};
    return misses;
}

// A recorder's figures with what its camera did not deliver while it ran.
std::optional<Figures> withMisses(std::optional<Figures> figures, const CameraMisses& before, const CameraMisses& after) {
    if (!figures) return figures;
    (*figures)["camera busy"] = after.busy - before.busy;
    (*figures)["camera starved"] = after.starved - before.starved;
    return figures;
}

// Frames expected from the video track's length: a picture lost leaves a gap in the timeline.
double expectedFrames(const Figures& v, int fps) { return std::round(v.at("length") * fps); }

void printRows(const std::vector<std::pair<const char*, Figures>>& rows, int fps) {
    std::printf("  %-18s %8s %9s %9s %8s %12s %10s %10s %9s %12s\n", "", "frames", "expected", "repeated", "dropped",
                "camera miss", "CPU s/s", "whole s/s", "peak MiB", "camera's MiB");
    for (const auto& [name, v] : rows) {
        const std::string misses = v.count("camera busy") == 0
                                       ? std::string("-")
                                       : QStringLiteral("%1+%2").arg(v.at("camera busy")).arg(v.at("camera starved")).toStdString();
        std::printf("  %-18s %8.0f %9.0f %9.0f %8.0f %12s %10.3f %10.3f %9.1f %12.1f\n", name, v.at("frames"),
                    expectedFrames(v, fps), v.at("duplicated"), v.at("dropped"), misses.c_str(), cpuPerSecond(v),
                    wholeCpuPerSecond(v), v.at("peak"), v.at("shared"));
    }
}

// Frames written are the frames expected (one either way for the stop), every picture the camera
// delivered written once: none dropped, and none repeated but in the place of a picture the camera
// never took because it was busy (the constant-rate stage fills that tick with the one before). A
// picture the camera could not deliver because every one of its buffers was held is not excused.
bool everyFrame(const Figures& v, int fps) {
    return v.at("duplicated") <= figure(v, "camera busy") && v.at("dropped") == 0 &&
           std::abs(v.at("frames") - expectedFrames(v, fps)) <= 1;
}

QStringList modeArguments(const Options& options) {
    QStringList args{"--seconds", QString::number(options.seconds), "--mode",
                     QStringLiteral("%1x%2@%3").arg(options.width).arg(options.height).arg(options.fps)};
    if (options.sound) args << "--sound";
    if (options.pipewire) args << "--pipewire" << QString::fromStdString(options.cameraTool);
    return args;
}

int runPipeWireModes(const char* self, Options options, const QProcessEnvironment& environment, const QTemporaryDir& home) {
    std::printf("Recording camera-like pictures from a PipeWire camera, %d s per recorder, each in its own process; "
                "load average at the start %s\n", options.seconds, loadAverage().c_str());
    std::fflush(stdout);
    bool met = true;
    int run = 0;
    for (const auto& [width, height] : options.sizes) {
        for (const bool sound : {false, true}) {
            options.width = width;
            options.height = height;
            options.sound = sound;
            const QStringList args = modeArguments(options);
            const int threads = platform::gst::x264Threads(width, height, options.fps, platform::usableProcessors());
            const std::string sameThreadsName = "ffmpeg -threads " + std::to_string(threads);
            std::printf("%dx%d@%d %s (load %s)\n", width, height, options.fps, sound ? "with sound" : "without sound",
                        loadAverage().c_str());
            // Round after round, so that a change of the machine's load hits all four alike.
            std::vector<Figures> applications, bares, ffmpegs, ffmpegsSameThreads;
            const auto print = [&](const Figures& application, const Figures& bare, const Figures& ffmpeg,
                                   const Figures& ffmpegSameThreads) {
                printRows({{"application", application},
                           {"bare", bare},
                           {"ffmpeg", ffmpeg},
                           {sameThreadsName.c_str(), ffmpegSameThreads}},
                          options.fps);
                std::fflush(stdout);
            };
            bool failed = false;
            for (int round = 1; round <= options.repeat && !failed; ++round) {
                const std::string stem = home.filePath(QString::number(++run)).toStdString();
                const QStringList appArgs = QStringList{"--app"} + args;
                const QStringList bareArgs = QStringList{"--bare", QString::fromStdString(stem + "-bare.mov")} + args;
                const auto app = [&] { return runChild(self, appArgs, environment, options.seconds); };
                const auto bareRun = [&] { return runChild(self, bareArgs, environment, options.seconds); };
                const auto ffmpegRun = [&] { return runFfmpeg(options, stem + "-ffmpeg.mov", 0); };
                const auto sameThreadsRun = [&] { return runFfmpeg(options, stem + "-ffmpeg-threads.mov", threads); };
                std::optional<Figures> application, bare, ffmpeg, ffmpegSameThreads;
                const CameraMisses applicationBefore = readMisses(options.applicationCameraMisses);
                const CameraMisses bareBefore = readMisses(options.bareCameraMisses);
                if (options.sideBySide) {
                    // Each from a camera of its own, all at once: whatever else the machine does
                    // meanwhile, it does to all four.
                    auto a = std::async(std::launch::async, app);
                    auto b = std::async(std::launch::async, bareRun);
                    auto f = std::async(std::launch::async, ffmpegRun);
                    auto t = std::async(std::launch::async, sameThreadsRun);
                    application = a.get(), bare = b.get(), ffmpeg = f.get(), ffmpegSameThreads = t.get();
                } else {
                    application = app(), bare = bareRun(), ffmpeg = ffmpegRun(), ffmpegSameThreads = sameThreadsRun();
                }
                // Each camera streams only while its recorder records from it.
                application = withMisses(application, applicationBefore, readMisses(options.applicationCameraMisses));
                bare = withMisses(bare, bareBefore, readMisses(options.bareCameraMisses));
                if (!application || !bare || !ffmpeg || !ffmpegSameThreads) {
                    std::printf("  a run failed:%s%s%s%s\n", application ? "" : " application", bare ? "" : " bare",
                                ffmpeg ? "" : " ffmpeg", ffmpegSameThreads ? "" : " ffmpeg-threads");
                    failed = true;
                    break;
                }
                if (options.repeat > 1) std::printf("  round %d of %d\n", round, options.repeat);
                print(*application, *bare, *ffmpeg, *ffmpegSameThreads);
                applications.push_back(*application);
                bares.push_back(*bare);
                ffmpegs.push_back(*ffmpeg);
                ffmpegsSameThreads.push_back(*ffmpegSameThreads);
            }
            if (failed) {
                met = false;
                continue;
            }
            const bool everyFrameEveryRound = std::all_of(applications.begin(), applications.end(),
                                                          [&](const Figures& v) { return everyFrame(v, options.fps); });
            const auto application = medians(applications);
            const auto bare = medians(bares);
            const auto ffmpeg = medians(ffmpegs);
            const auto ffmpegSameThreads = medians(ffmpegsSameThreads);
            if (options.repeat > 1) {
                std::printf("  medians of the %d rounds\n", options.repeat);
                print(application, bare, ffmpeg, ffmpegSameThreads);
            }
            const double toBare = cpuPerSecond(application) / cpuPerSecond(bare);
            const double toFfmpeg = cpuPerSecond(application) / cpuPerSecond(ffmpeg);
            const double memory = application.at("peak") / bare.at("peak");
            // Its own: without the camera's buffers that were mapped when the window closed.
            const double ownMemory =
                (application.at("peak") - application.at("shared")) / (bare.at("peak") - bare.at("shared"));
            std::printf("  application / bare: CPU %.3f (whole %.3f), peak memory %.3f (its own %.3f); application / "
                        "ffmpeg: CPU %.3f (whole %.3f), peak memory %.3f\n",
                        toBare, wholeCpuPerSecond(application) / wholeCpuPerSecond(bare), memory, ownMemory, toFfmpeg,
                        wholeCpuPerSecond(application) / wholeCpuPerSecond(ffmpeg), application.at("peak") / ffmpeg.at("peak"));
            std::printf("  application / ffmpeg with the application's %d x264 threads: CPU %.3f (whole %.3f), peak memory %.3f\n",
                        threads, cpuPerSecond(application) / cpuPerSecond(ffmpegSameThreads),
                        wholeCpuPerSecond(application) / wholeCpuPerSecond(ffmpegSameThreads),
                        application.at("peak") / ffmpegSameThreads.at("peak"));
            const bool goal = toBare <= 1.05 && toFfmpeg <= 1.0 && memory <= 1.2 && everyFrameEveryRound;
            std::printf("  goal (CPU <= 1.05 x bare and <= 1.0 x ffmpeg, peak memory <= 1.2 x bare, every picture once): %s\n",
                        goal ? "met" : "NOT met");
            std::fflush(stdout);
            met = met && goal;
        }
    }
    std::printf("all goals %s\n", met ? "met" : "NOT met");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string role;
    std::string file;
    bool secondsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue) {
            options.seconds = std::atoi(argv[++i]);
            secondsGiven = true;
        } else if (arg == "--side-by-side") {
            options.sideBySide = true;
        } else if (arg == "--repeat" && hasValue) {
            options.repeat = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--mode" && hasValue) {
            std::sscanf(argv[++i], "%dx%d@%d", &options.width, &options.height, &options.fps);
        } else if (arg == "--sizes" && hasValue) {
            options.sizes.clear();
            for (const QString& size : QString::fromUtf8(argv[++i]).split(',', Qt::SkipEmptyParts)) {
                options.sizes.emplace_back(size.section('x', 0, 0).toInt(), size.section('x', 1).toInt());
            }
        } else if (arg == "--camera-misses" && hasValue) {
            const QStringList files = QString::fromUtf8(argv[++i]).split(',');
            options.applicationCameraMisses = files.value(0).toStdString();
            options.bareCameraMisses = files.value(1).toStdString();
        } else if (arg == "--sound") {
            options.sound = true;
        } else if (arg == "--pipewire" && hasValue) {
            options.pipewire = true;
            options.cameraTool = argv[++i];
        } else if (arg == "--app") {
            role = "app";
        } else if (arg == "--bare" && hasValue) {
            role = "bare", file = argv[++i];
        }
    }
    if (role == "app") return runApplication(argc, argv, options);
    if (role == "bare") return runBare(options, file);

    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", home.path());
    if (options.pipewire) {
        if (!secondsGiven) options.seconds = 20;
        environment.insert("VELVANE_CAMERA", "system");
        return runPipeWireModes(argv[0], options, environment, home);
    }
    environment.insert("VELVANE_CAMERA", "virtual");
    const QStringList common = modeArguments(options);
    std::printf("Recording %dx%d@%d from the virtual camera for %d s, each side in its own process\n", options.width,
                options.height, options.fps, options.seconds);
    std::fflush(stdout);
    const auto application = runChild(argv[0], QStringList{"--app"} + common, environment, options.seconds);
    const auto bare = runChild(argv[0], QStringList{"--bare", home.filePath("bare.mov")} + common, environment, options.seconds);
    if (!application || !bare) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    printRows({{"application", *application}, {"bare", *bare}}, options.fps);
    const double cpuRatio = cpuPerSecond(*application) / cpuPerSecond(*bare);
    std::printf("application / bare: CPU %.3f, peak memory %.3f\n", cpuRatio, application->at("peak") / bare->at("peak"));
    std::printf("goal: every frame once, CPU ratio at most 1.05: %s\n",
                cpuRatio <= 1.05 && everyFrame(*application, options.fps) ? "met" : "NOT met");
    return 0;
}
