#pragma once

// Short real movies for the tests and benchmarks that need a clip on disk: GStreamer's test card
// encoded as H.264 into an ordinary QuickTime movie, with a tone in AAC when asked. GStreamer must
// be initialised before the first call. Header only: the benchmarks use it too.

#include <gst/gst.h>

#include <filesystem>
#include <string>

#include "platform/gst/gst_ref.h"

namespace velvane::testsupport {

struct TestMovie {
    int frames = 60;                // at 30 a second
    int width = 320;
    int height = 240;
    const char* pattern = "smpte";  // videotestsrc's pattern; "ball" moves
    bool sound = false;             // a tone as long as the picture
};

// Writes `movie` to `path`, waiting at most `boundSeconds` for the encoder; false when it could not
// be made (a missing plugin, an error, the bound reached).
inline bool makeTestMovie(const std::filesystem::path& path, const TestMovie& movie, int boundSeconds = 60) {
    using namespace platform::gst;
    std::string description = "videotestsrc num-buffers=" + std::to_string(movie.frames) + " pattern=" + movie.pattern +
                              " ! video/x-raw,width=" + std::to_string(movie.width) +
                              ",height=" + std::to_string(movie.height) +
                              ",framerate=30/1 ! x264enc speed-preset=ultrafast tune=zerolatency ! h264parse"
                              " ! qtmux name=mux ! filesink name=out";
    if (movie.sound) {
        // 1024 samples a buffer at 48 kHz: as long as the picture.
        description += " audiotestsrc num-buffers=" + std::to_string(movie.frames * 48000 / (30 * 1024)) +
                       " ! audio/x-raw,rate=48000 ! audioconvert ! avenc_aac ! mux.";
    }
    GError* error = nullptr;
    const auto pipeline = ElementRef::sink(gst_parse_launch(description.c_str(), &error));
    const auto parseError = ErrorRef::adopt(error);
    if (!pipeline || parseError) return false;
    const auto sink = ElementRef::adopt(gst_bin_get_by_name(asBin(pipeline.get()), "out"));
    g_object_set(sink.get(), "location", path.c_str(), nullptr);
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        return false;
    }
    const auto bus = BusRef::adopt(gst_element_get_bus(pipeline.get()));
    const auto message = MessageRef::adopt(gst_bus_timed_pop_filtered(
        bus.get(), static_cast<GstClockTime>(boundSeconds) * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
}

}  // namespace velvane::testsupport
