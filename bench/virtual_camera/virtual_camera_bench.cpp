// What the virtual camera costs: CPU seconds per second of video at 1920 x 1080 and 3840 x 2160,
// 30 frames per second, with the same figures for videotestsrc in the same run for comparison.
//
// Each source runs alone into a fakesink, not live (as fast as it can), for a fixed number of
// frames; the process's CPU time over the run divided by the video's length is the figure.
// Optionally, a queue downstream holds a few frames, as the preview and recording branches do.
//
//   bench_virtual_camera [--seconds N] [--held N]

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/gst/gst_platform.h"
#include "platform/gst/gst_ref.h"
#include "platform/gst/capture/virtual_camera.h"

namespace {

using velvane::platform::gst::BusRef;
using velvane::platform::gst::ElementRef;
using velvane::platform::gst::ErrorRef;
using velvane::platform::gst::MessageRef;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Run {
    double cpu = 0;
    double wall = 0;
    bool ok = false;
};

// Runs "<source> num-buffers=<frames> ! <caps> [! queue] ! fakesink" to the end.
Run measure(const std::string& source, int width, int height, int frames, int held) {
    const std::string description = source + " num-buffers=" + std::to_string(frames) +
                                    " ! video/x-raw,format=I420,width=" + std::to_string(width) +
                                    ",height=" + std::to_string(height) + ",framerate=30/1" +
                                    (held > 0 ? " ! queue max-size-buffers=" + std::to_string(held) +
                                                    " max-size-bytes=0 max-size-time=0"
                                              : std::string()) +
                                    " ! fakesink sync=false";
    GError* raw = nullptr;
    const ElementRef pipeline = ElementRef::sink(gst_parse_launch(description.c_str(), &raw));
    if (const ErrorRef error = ErrorRef::adopt(raw)) {
        std::fprintf(stderr, "%s: %s\n", description.c_str(), error->message);
        return {};
    }
    Run run;
    const double cpu0 = cpuSeconds();
    const double wall0 = wallSeconds();
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const BusRef bus = BusRef::adopt(gst_element_get_bus(pipeline.get()));
    // A second a frame: far beyond any source's pace, a bound for one that hangs.
    const MessageRef message = MessageRef::adopt(gst_bus_timed_pop_filtered(
        bus.get(), static_cast<GstClockTime>(frames) * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    run.cpu = cpuSeconds() - cpu0;
    run.wall = wallSeconds() - wall0;
    run.ok = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    int held = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--held") == 0) held = std::atoi(argv[i + 1]);
    }
    velvane::platform::gst::initializeGStreamer();
    const int frames = seconds * 30;

    const std::vector<std::pair<const char*, std::string>> sources = {
        {"virtual camera", std::string(velvane::platform::gst::kVirtualCameraElement) + " is-live=false"},
        {"videotestsrc smpte", "videotestsrc pattern=smpte"},
        {"videotestsrc ball", "videotestsrc pattern=ball"},
    };
    std::printf("%d s of video at 30 fps per run%s\n", seconds,
                held > 0 ? (", " + std::to_string(held) + " frames held downstream").c_str() : "");
    std::printf("%-20s %-11s %12s %12s\n", "source", "size", "CPU s / s", "x real time");
    bool ok = true;
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        for (const auto& [name, source] : sources) {
            const Run run = measure(source, width, height, frames, held);
            ok = ok && run.ok;
            std::printf("%-20s %4dx%-6d %12.3f %12.1f%s\n", name, width, height, run.cpu / seconds,
                        seconds / run.wall, run.ok ? "" : "  (failed)");
        }
    }
    return ok ? 0 : 1;
}
