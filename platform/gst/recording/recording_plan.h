#pragma once

// What a recording is made of, decided before anything runs: the H.264 and AAC encoders this machine
// has, the bit rate and x264's thread count for a mode, the chains of elements of the recording branch
// (recording_branch.h builds them), and the free-space reserve. Policy only: nothing here holds a
// pipeline or a file. Looking for an encoder asks GStreamer's registry (and opens a hardware encoder's
// device to see that it works), so it needs gst_init.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace velvane::platform::gst {

// What is recorded: the picture as it reaches the video tee, at an exact frame rate.
struct RecordingFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rateNumerator = 30;  // frames per second = numerator / denominator
    std::int32_t rateDenominator = 1;
    bool audio = false;
    // Clockwise display rotation written into every movie header the muxer emits (0, 90, 180, 270),
    // so that even a file cut off by a crash plays upright.
    int rotation = 0;
    // When set, the branch ends itself after this much video, counted from its first picture: a
    // picture that would start later is not recorded, and end-of-stream follows the last one.
    std::optional<std::chrono::nanoseconds> maxDuration{};
    // When set, the movie is written in parts, each a whole movie file of its own: a part ends at
    // the first key frame at least this long after its first picture, and that key frame begins the
    // next part. The sound is cut at the same time.
    std::optional<std::chrono::nanoseconds> partDuration{};
};

// One element of a chain: a factory name and its properties, as gst-launch would write them.
struct ElementSpec {
    std::string factory;
    std::vector<std::pair<std::string, std::string>> properties;
};

// The chains of the branch, in order, without the entrance gates. Shared with the benchmark, which
// runs the same elements in a bare gst-launch-1.0 pipeline.
struct BranchPlan {
    std::vector<ElementSpec> video;  // queue ... parser, into the muxer
    std::vector<ElementSpec> audio;  // empty without sound
    std::uint32_t audioPrimingFrames = 0;  // what the sound's encoder puts before the first sample
    ElementSpec muxer;
    ElementSpec sink;                // location filled in
};

// Video bit rate in kbit/s: about 16 Mbit/s at 1920 x 1080 at 30, scaled by pixels per second.
[[nodiscard]] std::uint32_t videoBitrateKbps(std::int32_t width, std::int32_t height, double framesPerSecond);

// Encoding threads for x264: one for each 1920 x 1080 at 30's worth of pixels per second, at least
// two, at most one per processor this process may run on and never more than 8. One ultrafast
// thread encodes camera pictures at 1080p about four times faster than they come on a desktop
// processor. x264 left to itself runs one and a half threads per processor, each holding a
// picture: on 15 processors that is 22 pictures of delay before anything reaches the file (lost
// to a crash), over a gigabyte at 3840 x 2160, more processor time per picture, not less, and a
// camera whose buffers are all inside the encoder stops delivering.
[[nodiscard]] int x264Threads(std::int32_t width, std::int32_t height, double framesPerSecond, int processors);

// The H.264 encoder to use here: the first hardware encoder that opens (VA-API, V4L2 memory-to-memory),
// else x264 tuned for real time. VELVANE_H264_ENCODER names a factory to use instead.
[[nodiscard]] std::optional<ElementSpec> chooseVideoEncoder(const RecordingFormat& format);
// An AAC encoder: fdkaacenc, avenc_aac or voaacenc, whichever is installed first.
[[nodiscard]] std::optional<ElementSpec> chooseAudioEncoder();

// The whole plan for a format and file; an error names a missing element.
[[nodiscard]] Result<BranchPlan> planBranch(const RecordingFormat& format, const std::filesystem::path& file);

// gst-launch-1.0 syntax: "factory prop=value" and "a ! b ! c", values quoted where needed.
[[nodiscard]] std::string describe(const ElementSpec& element);
[[nodiscard]] std::string describe(const std::vector<ElementSpec>& chain);

// Free-space reserve of the file system a recording is written to.
struct StorageReserve {
    std::uint64_t bytes = 200ULL * 1024 * 1024;
    std::chrono::milliseconds checkInterval{500};

    // VELVANE_DISK_RESERVE_MB (whole mebibytes) when set and valid, else the default above.
    [[nodiscard]] static StorageReserve fromEnvironment();
    // A reserve in whole mebibytes (decimal digits only, below 2^40); nullopt when `text` is not one.
    [[nodiscard]] static std::optional<std::uint64_t> parseMebibytes(const char* text);
};

}  // namespace velvane::platform::gst
