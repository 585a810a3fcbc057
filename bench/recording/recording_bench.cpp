// What recording costs: 1920 x 1080 at 30 from the virtual camera for a minute, through the whole
// application path (RecorderState, engine, session, recording branch), against a bare pipeline of
// the same elements (virtual camera -> the branch's own chain -> qtmux -> filesink, parsed from a
// gst-launch-1.0 description) in the same run.
//
// Each side runs in a child process of its own, one after the other, so that CPU time and peak
// memory are its own. Reported per side: frames written against frames expected, frames the
// constant-rate stage had to repeat (a sign of a late camera frame) or drop, CPU seconds per
// recorded second, peak resident memory; then the application's figures as ratios of the bare
// pipeline's.
//
//   bench_recording [--seconds N] [--mode WIDTHxHEIGHT@FPS]

#include <gst/gst.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/gst/gst_platform.h"
#include "platform/gst/gst_ref.h"
#include "platform/gst/gst_session.h"
#include "platform/gst/recording_branch.h"
#include "platform/gst/virtual_camera.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/system_services.h"
#include "state/recorder_state.h"

namespace {

using namespace velvane;
using platform::gst::ElementRef;

struct Options {
    int seconds = 60;
    int width = 1920;
    int height = 1080;
    int fps = 30;
};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Peak resident set of this process, in MiB.
double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// The counters of the constant-rate stage (videorate) inside `bin`.
struct RateCounters {
    guint64 in = 0, out = 0, dropped = 0, duplicated = 0;
};
RateCounters rateCounters(GstElement* bin) {
    RateCounters counters;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = static_cast<GstElement*>(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && std::strcmp(GST_OBJECT_NAME(factory), "videorate") == 0) {
            g_object_get(element, "in", &counters.in, "out", &counters.out, "drop", &counters.dropped, "duplicate",
                         &counters.duplicated, nullptr);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return counters;
}

// Pictures in the file's video track, as ffprobe counts them from the container.
long framesInFile(const std::string& file) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=nb_frames", "-of",
                            "default=nw=1:nk=1", QString::fromStdString(file)});
    probe.waitForFinished(60000);
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toLong();
}

void report(double cpu, double recorded, const RateCounters& rate, const std::string& file) {
    std::printf("RESULT cpu=%.3f recorded=%.3f frames=%ld in=%llu dropped=%llu duplicated=%llu peak=%.1f\n", cpu,
                recorded, framesInFile(file), static_cast<unsigned long long>(rate.in),
                static_cast<unsigned long long>(rate.dropped), static_cast<unsigned long long>(rate.duplicated),
                peakMemoryMiB());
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
    auto* tap = dynamic_cast<platform::gst::SessionTap*>(recorder.engine().session().get());

    const double cpuBefore = cpuSeconds();
    recorder.record();
    if (!runUntil([&] { return recorder.phase() == state::RecorderState::Phase::Recording; }, 30000)) return 1;
    QElapsedTimer recording;
    recording.start();
    runUntil([&] { return recording.elapsed() >= options.seconds * 1000; }, options.seconds * 1000 + 5000);
    RateCounters rate;
    if (tap != nullptr) {
        if (GstElement* branch = gst_bin_get_by_name(GST_BIN(tap->pipeline()), "recording")) {
            rate = rateCounters(branch);
            gst_object_unref(branch);
        }
    }
    const double recorded = static_cast<double>(recording.elapsed()) / 1000.0;
    recorder.stop(false);
    if (!runUntil([&] { return recorder.phase() == state::RecorderState::Phase::Ready; }, 60000)) return 1;
    const double cpu = cpuSeconds() - cpuBefore;
    if (recorder.recordingError() || recorder.clips().empty()) return 1;
    report(cpu, recorded, rate, recorder.clips().front().url.string());
    return 0;
}

// The same elements in a bare pipeline, as gst-launch-1.0 would run the description.
int runBare(const Options& options, const std::string& file) {
    platform::gst::initializeGStreamer();
    const platform::gst::RecordingFormat format{options.width, options.height, options.fps, 1, false};
    auto plan = platform::gst::planBranch(format, file);
    if (!plan) return 1;
    const std::string description =
        std::string(platform::gst::kVirtualCameraElement) + " is-live=true ! video/x-raw,format=I420,width=" +
        std::to_string(options.width) + ",height=" + std::to_string(options.height) +
        ",framerate=" + std::to_string(options.fps) + "/1 ! " + platform::gst::describe(plan.value().video) +
        " ! mux. " + platform::gst::describe(plan.value().muxer) + " name=mux ! " +
        platform::gst::describe(plan.value().sink);
    std::fprintf(stderr, "bare: %s\n", description.c_str());
    GError* error = nullptr;
    const ElementRef pipeline = ElementRef::adopt(gst_parse_launch(description.c_str(), &error));
    if (error != nullptr) {
        std::fprintf(stderr, "%s\n", error->message);
        g_error_free(error);
        return 1;
    }
    const double cpuBefore = cpuSeconds();
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline.get());
    // Any message before the time is up is a failure; the timeout is the normal path.
    GstMessage* early = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(options.seconds) * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    if (early != nullptr) {
        gst_message_unref(early);
        gst_object_unref(bus);
        return 1;
    }
    const RateCounters rate = rateCounters(pipeline.get());
    gst_element_send_event(pipeline.get(), gst_event_new_eos());
    GstMessage* done = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                  static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    const bool ok = done != nullptr && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
    if (done != nullptr) gst_message_unref(done);
    gst_object_unref(bus);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    const double cpu = cpuSeconds() - cpuBefore;
    if (!ok) return 1;
    report(cpu, options.seconds, rate, file);
    return 0;
}

// The figures a child printed.
std::optional<std::map<std::string, double>> runChild(const char* self, const QStringList& args,
                                                     const QProcessEnvironment& environment) {
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, args);
    if (!child.waitForFinished(-1) || child.exitCode() != 0) return std::nullopt;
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string role;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue) options.seconds = std::atoi(argv[++i]);
        else if (arg == "--mode" && hasValue) std::sscanf(argv[++i], "%dx%d@%d", &options.width, &options.height, &options.fps);
        else if (arg == "--app") role = "app";
        else if (arg == "--bare" && hasValue) role = "bare", file = argv[++i];
    }
    if (role == "app") return runApplication(argc, argv, options);
    if (role == "bare") return runBare(options, file);

    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", home.path());
    environment.insert("VELVANE_CAMERA", "virtual");
    const QStringList common{"--seconds", QString::number(options.seconds), "--mode",
                             QStringLiteral("%1x%2@%3").arg(options.width).arg(options.height).arg(options.fps)};
    std::printf("Recording %dx%d@%d from the virtual camera for %d s, each side in its own process\n", options.width,
                options.height, options.fps, options.seconds);
    std::fflush(stdout);
    const auto application = runChild(argv[0], QStringList{"--app"} + common, environment);
    const auto bare = runChild(argv[0], QStringList{"--bare", home.filePath("bare.mov")} + common, environment);
    if (!application || !bare) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("%-12s %9s %9s %8s %8s %12s %10s\n", "", "frames", "expected", "repeated", "dropped",
                "CPU s / s", "peak MiB");
    for (const auto& [name, v] : {std::pair{"application", *application}, std::pair{"bare", *bare}}) {
        std::printf("%-12s %9.0f %9.0f %8.0f %8.0f %12.3f %10.1f\n", name, v.at("frames"),
                    v.at("recorded") * options.fps, v.at("duplicated"), v.at("dropped"), v.at("cpu") / v.at("recorded"),
                    v.at("peak"));
    }
    const double cpuRatio = (application->at("cpu") / application->at("recorded")) / (bare->at("cpu") / bare->at("recorded"));
    std::printf("application / bare: CPU %.3f, peak memory %.3f\n", cpuRatio, application->at("peak") / bare->at("peak"));
    std::printf("goal: no dropped or repeated frames, CPU ratio at most 1.10: %s\n",
                cpuRatio <= 1.10 && application->at("dropped") == 0 && application->at("duplicated") == 0 ? "met" : "NOT met");
    return 0;
}
