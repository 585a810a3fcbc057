#pragma once

// Turning a camera's GStreamer caps into capture formats: one format per picture size and per
// variant (raw frames, or JPEG frames that the session decodes), each with the frame-rate ranges the
// caps allow, kept as exact fractions. Pure functions: no device and no pipeline needed.

#include <gst/gst.h>

#include <cstdint>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture.h"

namespace velvane::platform::gst {

// An exact frame rate, num/den frames per second (as GStreamer writes it: 30000/1001).
struct Fraction {
    std::int32_t num = 0;
    std::int32_t den = 1;
    friend bool operator==(const Fraction&, const Fraction&) = default;
};

// A closed range of frame rates; min == max for a fixed rate.
struct RateRange {
    Fraction min;
    Fraction max;
    friend bool operator==(const RateRange&, const RateRange&) = default;
};

enum class FrameEncoding { raw, jpeg };

// One size in one variant, with its rate ranges in the order the caps list them.
struct CameraFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    FrameEncoding encoding = FrameEncoding::raw;
    std::vector<RateRange> rates;
    // Raw formats: the pixel format ("YUY2", "NV12", ...) that offers each of `rates`, index for
    // index (the first one the caps list for that range). Empty when the caps did not say, as for
    // the virtual camera, which converts to whatever is asked.
    std::vector<std::string> pixelFormats = {};
    friend bool operator==(const CameraFormat&, const CameraFormat&) = default;
};

// The highest rate offered for ranges with an open or absurd top ("any rate up to 2^31"): such a
// top says nothing about the camera, and taken literally would offer modes no camera delivers.
inline constexpr std::int32_t kHighestOfferedRate = 240;

// Picture sizes offered when the caps give a size range instead of sizes (cameras behind an image
// processor that scales to any size), where they fit in the range.
inline constexpr std::pair<std::int32_t, std::int32_t> kStandardSizes[] = {
    {640, 480}, {1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}};

// The formats of a camera's caps. Raw formats come first (they need no decoding, so they win when a
// raw and a JPEG format offer the same mode), then JPEG formats, each group in caps order. Only
// system-memory video/x-raw and image/jpeg structures count; greyscale raw formats (infrared
// sensors) are ignored, so an infrared-only camera has no formats at all.
[[nodiscard]] std::vector<CameraFormat> formatsFromCaps(const GstCaps* caps);
// The same for caps written as text; no formats when the text is not valid caps.
[[nodiscard]] std::vector<CameraFormat> formatsFromCaps(std::string_view caps);

// The range as the capture layer reports it: rates as doubles and the exact durations (a fixed
// 30000/1001 rate is 1001/30000 s). A range starting at 0 fps has an unbounded longest duration.
[[nodiscard]] FrameRateRange frameRateRange(const RateRange& range);

// Caps that select one format at one fixed rate: what the session asks the camera for. They name the
// pixel format too, when known, so the camera is asked for exactly one format and never has to
// choose again when something downstream changes.
[[nodiscard]] std::string capsForFormat(const CameraFormat& format, Fraction rate);

// The exact rate of a frame duration (1001/30000 s -> 30000/1001), reduced.
[[nodiscard]] Fraction rateOfDuration(MediaTime duration);

}  // namespace velvane::platform::gst
