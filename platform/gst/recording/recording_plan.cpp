#include "platform/gst/recording/recording_plan.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "platform/gst/gst_ref.h"
#include "platform/posix/processors.h"

namespace velvane::platform::gst {

namespace {

bool hasFactory(const char* name) {
    return static_cast<bool>(Ref<GstElementFactory>::adopt(gst_element_factory_find(name)));
}

// A hardware encoder is present only when its element opens its device.
bool opens(const char* factoryName) {
    if (!hasFactory(factoryName)) return false;
    const ElementRef element = gst::makeElement(factoryName);
    if (!element) return false;
    const bool ok = gst_element_set_state(element.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(element.get(), GST_STATE_NULL);
    return ok;
}

std::string rateCaps(std::int32_t numerator, std::int32_t denominator) {
    return "video/x-raw,framerate=" + std::to_string(numerator) + "/" + std::to_string(denominator);
}

// Pictures waiting for the encoder: a third of a second at 30 frames per second. Three were too few
// for a slower machine: an encoder held up for a fifth of a second lost pictures.
constexpr int kRawPicturesQueued = 10;
// Encoded pictures (and sound) the muxer holds while the disk stalls.
constexpr std::uint64_t kEncodedQueuedNs = 2'000'000'000;

bool needsQuotes(std::string_view value) {
    return value.empty() || value.find_first_of(" \t,;(){}!\"'=\\") != std::string_view::npos;
}

}  // namespace

std::uint32_t videoBitrateKbps(std::int32_t width, std::int32_t height, double framesPerSecond) {
    constexpr double kReferenceKbps = 16000.0;
    constexpr double kReferencePixelRate = 1920.0 * 1080.0 * 30.0;
    const double pixelRate = static_cast<double>(width) * static_cast<double>(height) * framesPerSecond;
    const double kbps = kReferenceKbps * pixelRate / kReferencePixelRate;
    // Tiny modes still get a usable picture; nothing needs more than a phone's 4K rate.
    return static_cast<std::uint32_t>(std::lround(std::clamp(kbps, 500.0, 100000.0)));
}

int x264Threads(std::int32_t width, std::int32_t height, double framesPerSecond, int processors) {
    constexpr double kPixelRatePerThread = 1920.0 * 1080.0 * 30.0;
    constexpr int kMostThreads = 8;
    const double pixelRate = static_cast<double>(width) * static_cast<double>(height) * framesPerSecond;
    const int wanted = static_cast<int>(std::ceil(pixelRate / kPixelRatePerThread - 1e-9));
    return std::min(std::clamp(wanted, 2, kMostThreads), std::max(processors, 1));
}

std::optional<ElementSpec> chooseVideoEncoder(const RecordingFormat& format) {
    const double fps = static_cast<double>(format.rateNumerator) / format.rateDenominator;
    const std::string kbps = std::to_string(videoBitrateKbps(format.width, format.height, fps));
    // A key frame at least every half second: the muxer closes a video fragment at each key frame, so
    // a crash loses at most about half a second of pictures (rounded down: 12 frames at 25 fps).
    const std::string keyInterval = std::to_string(std::max(1L, static_cast<long>(std::floor(fps / 2))));
    const std::string bps = std::to_string(std::uint64_t{videoBitrateKbps(format.width, format.height, fps)} * 1000);

    std::vector<ElementSpec> candidates = {
        {"vaapih264enc", {{"rate-control", "cbr"}, {"bitrate", kbps}, {"keyframe-period", keyInterval}}},
        {"v4l2h264enc",
         {{"extra-controls", "controls,video_bitrate=" + bps + ",h264_i_frame_period=" + keyInterval}}},
        {"x264enc",
         {{"speed-preset", "ultrafast"},
          {"bitrate", kbps},
          {"key-int-max", keyInterval},
          {"threads", std::to_string(x264Threads(format.width, format.height, fps, usableProcessors()))}}},
    };
    if (const char* forced = std::getenv("VELVANE_H264_ENCODER"); forced != nullptr && *forced != '\0') {
        for (const ElementSpec& candidate : candidates) {
            if (candidate.factory == forced) return hasFactory(forced) ? std::optional(candidate) : std::nullopt;
        }
        return hasFactory(forced) ? std::optional(ElementSpec{forced, {}}) : std::nullopt;
    }
    for (const ElementSpec& candidate : candidates) {
        const bool hardware = candidate.factory != "x264enc";
        if (hardware ? opens(candidate.factory.c_str()) : hasFactory(candidate.factory.c_str())) return candidate;
    }
    return std::nullopt;
}

std::optional<ElementSpec> chooseAudioEncoder() {
    for (const char* factory : {"fdkaacenc", "avenc_aac", "voaacenc"}) {
        if (hasFactory(factory)) return ElementSpec{factory, {{"bitrate", "128000"}}};
    }
    return std::nullopt;
}

Result<BranchPlan> planBranch(const RecordingFormat& format, const std::filesystem::path& file) {
    const auto encoder = chooseVideoEncoder(format);
    if (!encoder) return Error{kCaptureErrorDomain, 0, "No H.264 video encoder is installed.", {}};
    BranchPlan plan;
    plan.video = {
        // Raw pictures are large (12 MB at 4K): only the few an encoder's hiccup needs wait here.
        // An encoder that falls further behind loses pictures here instead of holding up the
        // camera: the preview, and the recording, go on, and the picture before the gap lasts until
        // the next one.
        {"queue",
         {{"max-size-buffers", std::to_string(kRawPicturesQueued)}, {"max-size-bytes", "0"}, {"max-size-time", "0"},
          {"leaky", "upstream"}}},
        // No constant rate is made up: each picture keeps the time the camera gave it and none is
        // repeated (a camera slower than its rate gives a movie of fewer, longer pictures). The
        // caps keep the mode's rate, which the session's camera caps already carry.
        {"capsfilter", {{"caps", rateCaps(format.rateNumerator, format.rateDenominator)}}},
        {"videoconvert", {}},
        {"capsfilter", {{"caps", "video/x-raw,format=(string){NV12,I420}"}}},
        *encoder,
        {"h264parse", {}},
        {"capsfilter", {{"caps", "video/x-h264,stream-format=(string)avc,alignment=(string)au"}}},
    };
    if (format.audio) {
        const auto aac = chooseAudioEncoder();
        if (!aac) return Error{kCaptureErrorDomain, 0, "No AAC audio encoder is installed.", {}};
        // FFmpeg's AAC encoder puts one frame (1,024 samples) of priming before the sound.
        if (aac->factory == "avenc_aac") plan.audioPrimingFrames = 1024;
        plan.audio = {
            // The microphone's thread only hands its sound over. In parts, the splitter holds each
            // stream that is not the picture at its input until the pictures of the same moment
            // (a whole group up to the next key frame) have reached it; held there, a PipeWire
            // source misses the graph's cycles and its sound is lost (two thirds of it in tests).
            // Raw sound is small: the time the muxer holds for a stalled disk, and a second more
            // for the encoder and the splitter's wait, is 2 MB. Beyond that the newest sound goes.
            {"queue",
             {{"max-size-buffers", "0"}, {"max-size-bytes", "0"},
              {"max-size-time", std::to_string(kEncodedQueuedNs + 1'000'000'000)}, {"leaky", "upstream"}}},
            {"audioconvert", {}},
            {"audioresample", {}},
            *aac,
            {"aacparse", {}},
        };
    }
    // The movie header first, then fragments of one track each: the video's closes at every key
    // frame, the sound's every half second. Every fragment's header lists each of its samples with its own
    // size and duration. (The muxer's other fragmented layout, which interleaves both tracks inside
    // one fragment, can leave a lone sample at the end of a fragment with neither its size nor its
    // duration written: the size then reads as 0 and the file cannot be read past it.) The output
    // turns the fragments into one ordinary movie when the recording ends.
    //
    // A disk that stalls (up to a second and more) holds up the muxer's thread. Meanwhile each of
    // the muxer's inputs takes up to kEncodedQueuedNs of encoded pictures (about a fiftieth of the
    // raw ones' size) and of sound, so none is lost and the encoder goes on. Holding them there
    // rather than in a queue of their own spares a thread, and the hand-over to it, for every
    // picture and every piece of sound. The file sink does not keep time, so the pipeline's latency,
    // and with it the preview's, stays the camera's own. The price: while one input has nothing (a
    // microphone that delivers no sound), the muxer waits as long for it before it writes the
    // other's pictures.
    plan.muxer = {"qtmux", {{"fragment-duration", "500"}, {"latency", std::to_string(kEncodedQueuedNs)}}};
    // Unbuffered: what the muxer hands over reaches the file at once, so a kill loses nothing the
    // muxer has written (a buffered sink would hold back up to 64 KiB, the movie header included).
    plan.sink = {"filesink",
                 {{"location", file.string()}, {"async", "false"}, {"sync", "false"}, {"buffer-mode", "unbuffered"}}};
    return plan;
}

std::string describe(const ElementSpec& element) {
    std::string text = element.factory;
    for (const auto& [name, value] : element.properties) {
        text += " " + name + "=";
        if (!needsQuotes(value)) {
            text += value;
            continue;
        }
        text += '"';
        for (char c : value) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text;
}

std::string describe(const std::vector<ElementSpec>& chain) {
    std::string text;
    for (const ElementSpec& element : chain) {
        if (!text.empty()) text += " ! ";
        text += describe(element);
    }
    return text;
}

std::optional<std::uint64_t> StorageReserve::parseMebibytes(const char* text) {
    if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;  // no sign, no space
    char* end = nullptr;
    errno = 0;
    const unsigned long long mebibytes = std::strtoull(text, &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || mebibytes >= (1ULL << 40)) return std::nullopt;
    return mebibytes;
}

StorageReserve StorageReserve::fromEnvironment() {
    StorageReserve reserve;
    // An invalid value keeps the default; the application warns about it once when it starts.
    if (const auto mebibytes = parseMebibytes(std::getenv("VELVANE_DISK_RESERVE_MB"))) {
        reserve.bytes = *mebibytes * 1024 * 1024;
    }
    return reserve;
}

}  // namespace velvane::platform::gst
