// How far a clapperboard recording's sound is from its picture as the clip view's player delivers
// them: the movie played through the platform's movie player (platform/gst/playback), its pictures
// and sound taken at the player's sinks. A picture or a sample is delivered at its running time (the
// time on the pipeline's clock, less the base time, at which a synchronising sink hands it on), so
// the offset between the two is read from the running times themselves (with any offset the player
// gives a sink): beep onset minus white picture. The sinks do not wait for the clock, so a clip
// plays as fast as it decodes.
//
//   clip_player_offsets MOVIE
//
// Prints one JSON line: {"pairs": N, "mean_ms": M, "worst_ms": W, "offsets_ms": [...]}, as
// clapperboard_offsets.py does for the movie's presentation times. Exit 1 when the clip cannot be
// played to its end within a minute.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/gst/gst_ref.h"
#include "platform/gst/playback/gst_movie_player.h"

namespace {

using velvane::platform::PlaybackEvent;
using velvane::platform::gst::ElementRef;
using velvane::platform::gst::makeBin;
using velvane::platform::gst::makeElement;

constexpr int kRate = 48000;
constexpr int kThreshold = 2000;  // of 32767, as clapperboard_offsets.py: the beep is at about 12000
constexpr int kQuiet = kRate / 2;  // an onset follows at least half a second below the threshold

// What the two sinks saw; each sink's streaming thread adds to its own part, read after the end.
struct Seen {
    std::mutex mutex;
    std::vector<double> whitePictures;  // running times, seconds
    bool previousWhite = false;
    std::vector<double> onsets;
    std::int64_t quietSamples = 0;  // the clip may begin inside a beep: its start is no onset
};

// When a synchronising sink would hand the sample on: its running time, moved by the offset the
// player may give the sink (playbin's av-offset is one).
double deliveredSeconds(GstAppSink* sink, GstSample* sample, GstClockTime pts) {
    const GstSegment* segment = gst_sample_get_segment(sample);
    if (segment == nullptr || !GST_CLOCK_TIME_IS_VALID(pts)) return NAN;
    const guint64 running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
    if (!GST_CLOCK_TIME_IS_VALID(running)) return NAN;
    const GstClockTimeDiff offset = gst_base_sink_get_ts_offset(GST_BASE_SINK(sink));
    return (static_cast<double>(running) + static_cast<double>(offset)) / GST_SECOND;
}

// Takes the sink's next sample and hands its bytes and delivery time to `look`.
template <typename Look>
GstFlowReturn takeSample(GstAppSink* sink, Look look) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        look(map.data, map.size, deliveredSeconds(sink, sample, GST_BUFFER_PTS(buffer)));
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn onPicture(GstAppSink* sink, gpointer data) {
    auto* seen = static_cast<Seen*>(data);
    return takeSample(sink, [seen](const guint8* bytes, gsize size, double at) {
        std::uint64_t sum = 0;
        for (gsize i = 0; i < size; ++i) sum += bytes[i];
        const bool white = size > 0 && sum / size > 128;
        std::lock_guard lock(seen->mutex);
        if (white && !seen->previousWhite && std::isfinite(at)) seen->whitePictures.push_back(at);
        seen->previousWhite = white;
    });
}

GstFlowReturn onSound(GstAppSink* sink, gpointer data) {
    auto* seen = static_cast<Seen*>(data);
    return takeSample(sink, [seen](const guint8* bytes, gsize size, double at) {
        const auto* samples = reinterpret_cast<const std::int16_t*>(bytes);
        const gsize count = size / sizeof(std::int16_t);
        std::lock_guard lock(seen->mutex);
        for (gsize i = 0; i < count; ++i) {
            if (std::abs(samples[i]) < kThreshold) {
                ++seen->quietSamples;
                continue;
            }
            if (seen->quietSamples >= kQuiet && std::isfinite(at)) seen->onsets.push_back(at + static_cast<double>(i) / kRate);
            seen->quietSamples = 0;
        }
    });
}

// convert -> caps -> appsink, in a bin with the first element's sink pad as its own.
ElementRef sinkBin(const char* caps, const std::vector<const char*>& converters, GstAppSinkCallbacks* callbacks, Seen* seen) {
    ElementRef bin = makeBin();
    std::vector<ElementRef> chain;
    for (const char* name : converters) chain.push_back(makeElement(name));
    ElementRef filter = makeElement("capsfilter");
    ElementRef sink = makeElement("appsink");
    if (!bin || !filter || !sink || std::any_of(chain.begin(), chain.end(), [](const ElementRef& e) { return !e; })) return {};
    GstCaps* filterCaps = gst_caps_from_string(caps);
    g_object_set(filter.get(), "caps", filterCaps, nullptr);
    gst_caps_unref(filterCaps);
    g_object_set(sink.get(), "sync", FALSE, "enable-last-sample", FALSE, nullptr);
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), callbacks, seen, nullptr);
    chain.push_back(filter);
    chain.push_back(sink);
    for (const ElementRef& e : chain) gst_bin_add(GST_BIN(bin.get()), e.get());
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (!gst_element_link(chain[i - 1].get(), chain[i].get())) return {};
    }
    GstPad* entrance = gst_element_get_static_pad(chain.front().get(), "sink");
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("sink", entrance));
    gst_object_unref(entrance);
    return bin;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: clip_player_offsets MOVIE\n");
        return 2;
    }
    gst_init(nullptr, nullptr);
    Seen seen;
    GstAppSinkCallbacks pictureCallbacks{};
    pictureCallbacks.new_sample = onPicture;
    GstAppSinkCallbacks soundCallbacks{};
    soundCallbacks.new_sample = onSound;
    velvane::platform::gst::PlaybackOutputs outputs;
    outputs.pictures = sinkBin("video/x-raw, format=(string)GRAY8, width=(int)64, height=(int)36",
                               {"videoconvertscale"}, &pictureCallbacks, &seen);
    outputs.sound = sinkBin("audio/x-raw, format=(string)S16LE, layout=(string)interleaved, channels=(int)1, rate=(int)48000",
                            {"audioconvert", "audioresample"}, &soundCallbacks, &seen);
    if (!outputs.pictures || !outputs.sound) {
        std::fprintf(stderr, "clip_player_offsets: the sinks cannot be made\n");
        return 1;
    }

    bool ended = false;
    std::unique_ptr<velvane::platform::MoviePlayer> player;
    player = velvane::platform::gst::makeMoviePlayer(std::filesystem::absolute(argv[1]), std::move(outputs), [&](PlaybackEvent event) {
        if (event == PlaybackEvent::ready) player->setPlaying(true);
        if (event == PlaybackEvent::ended) ended = true;
        if (event != PlaybackEvent::ready) app.quit();
    });
    QTimer::singleShot(60000, &app, [&app] { app.quit(); });
    app.exec();
    player.reset();
    if (!ended) {
        std::fprintf(stderr, "clip_player_offsets: %s did not play to its end\n", argv[1]);
        return 1;
    }

    std::vector<double> offsets;
    for (const double onset : seen.onsets) {
        if (seen.whitePictures.empty()) break;
        const auto nearest = std::min_element(seen.whitePictures.begin(), seen.whitePictures.end(),
                                              [onset](double a, double b) { return std::abs(a - onset) < std::abs(b - onset); });
        const double offset = (onset - *nearest) * 1000;
        if (std::abs(offset) < 500) offsets.push_back(offset);
    }
    std::printf("{\"pairs\": %zu", offsets.size());
    if (!offsets.empty()) {
        double sum = 0;
        double worst = 0;
        for (const double o : offsets) {
            sum += o;
            if (std::abs(o) > std::abs(worst)) worst = o;
        }
        std::printf(", \"mean_ms\": %.3f, \"worst_ms\": %.3f", sum / static_cast<double>(offsets.size()), worst);
    }
    std::printf(", \"pictures\": %zu, \"offsets_ms\": [", seen.whitePictures.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) std::printf("%s%.3f", i ? ", " : "", offsets[i]);
    std::printf("]}\n");
    return 0;
}
