#include "platform/movie/sound_timing.h"

#include <algorithm>

namespace velvane::platform {

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
__extension__ typedef unsigned __int128 Wide;

// Frames that last `ns` (ns >= 0), rounded up or down to a whole frame.
std::uint64_t framesIn(std::int64_t ns, std::uint32_t rate, bool up) {
    const auto wide = static_cast<Wide>(ns) * rate + (up ? kSecond - 1 : 0);
    return static_cast<std::uint64_t>(wide / kSecond);
}

}  // namespace

ArrivalStamps::ArrivalStamps(std::uint32_t rate, std::int64_t latencyNs, std::int64_t toleranceNs)
    : rate_(rate == 0 ? 1 : rate), latency_(latencyNs < 0 ? 0 : latencyNs), tolerance_(toleranceNs) {}

std::int64_t ArrivalStamps::length(std::uint64_t frames, std::uint32_t rate) {
    if (rate == 0) return 0;
    return static_cast<std::int64_t>(static_cast<Wide>(frames) * kSecond / rate);
}

std::int64_t ArrivalStamps::captureTime(std::int64_t arrivalNs, std::uint64_t frames) {
    // Late buffers in a row that mean lost sound rather than a busy system: a tenth of a second's
    // worth of 1,024-sample buffers, all late.
    constexpr int kLateInARow = 5;
    const std::int64_t taken = arrivalNs - length(frames, rate_) - latency_;
    std::int64_t expected = anchor_ + length(counted_, rate_);
    const std::int64_t error = taken - expected;
    if (!started_ || error < -tolerance_) {
        // The first buffer, or one that came far sooner than the time line allows (the clock jumped).
        started_ = true;
        anchor_ = taken;
        counted_ = 0;
        late_ = 0;
        expected = taken;
    } else if (error > tolerance_) {
        // Lateness that shrinks from one buffer to the next is a burst of held-up buffers catching
        // up; lost sound leaves every later buffer about as late.
        if (late_ == 0 || error < firstLateness_ - tolerance_) {
            late_ = 0;
            firstLateness_ = error;
        }
        leastLateness_ = late_ == 0 ? error : std::min(leastLateness_, error);
        if (++late_ >= kLateInARow) {
            anchor_ += leastLateness_;
            expected += leastLateness_;
            late_ = 0;
        }
    } else if (error < 0) {
        anchor_ += error;
        expected = taken;
        late_ = 0;
    } else {
        // A 1/256 share of each lateness: jitter of a few milliseconds moves it by microseconds.
        anchor_ += error / 256;
        expected += error / 256;
        late_ = 0;
    }
    counted_ += frames;
    return expected;
}

std::int64_t captureLatency(std::string_view factory, bool live, std::int64_t leastNs) {
    constexpr std::int64_t kMostBelievable = kSecond / 5;
    if (!live || leastNs <= 0 || leastNs > kMostBelievable || factory == "pipewiresrc") return 0;
    return leastNs;
}

SoundStart soundStart(std::int64_t startNs, std::int64_t bufferNs, std::uint64_t frames, std::uint32_t rate) {
    SoundStart result;
    // Rounded so that the sound never begins before the start (a muxer may drop what does): the
    // silence down, what is cut off up.
    if (bufferNs >= startNs) {
        result.silenceFrames = framesIn(bufferNs - startNs, rate, false);
        return result;
    }
    const std::uint64_t early = framesIn(startNs - bufferNs, rate, true);
    if (early >= frames) {
        result.drop = true;
    } else {
        result.skipFrames = early;
    }
    return result;
}

}  // namespace velvane::platform
