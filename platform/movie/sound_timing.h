#pragma once

// When sound was taken, for sound that comes without capture times, and where a recording's sound
// begins. Plain arithmetic on nanoseconds of one clock, so that tests drive it step by step.

#include <cstdint>
#include <string_view>

namespace velvane::platform {

// Capture times for a source that stamps nothing itself: a buffer is handed over once its last
// sample exists, so the moment it arrives is late by its own length, by the latency the source
// reports, and by however long the system took to pass it on (which varies from one buffer to the
// next). The time line follows the samples counted since the first buffer, so that consecutive
// buffers stay consecutive; it moves earlier at once when a buffer arrives sooner than it allows
// (the system was late before, not now), creeps later (a source clock a little slower than ours),
// and moves later when buffers keep arriving more than `tolerance` after it (sound was lost: the
// samples counted no longer reach the present). A single late buffer, or a few, are the system's
// delay, not lost sound: the buffers held up behind it follow in a burst and the time line stays.
// Not thread-safe: one streaming thread feeds it.
class ArrivalStamps {
public:
    ArrivalStamps(std::uint32_t rate, std::int64_t latencyNs, std::int64_t toleranceNs = 40'000'000);

    // The capture time of the first sample of a buffer of `frames` that arrived at `arrivalNs`.
    [[nodiscard]] std::int64_t captureTime(std::int64_t arrivalNs, std::uint64_t frames);

    // Nanoseconds that `frames` samples last.
    [[nodiscard]] static std::int64_t length(std::uint64_t frames, std::uint32_t rate);

private:
    std::uint32_t rate_;
    std::int64_t latency_;
    std::int64_t tolerance_;
    bool started_ = false;
    std::int64_t anchor_ = 0;    // capture time of the first sample counted
    std::uint64_t counted_ = 0;  // samples since then
    // Buffers in a row that came more than the tolerance late, and the least of their lateness.
    int late_ = 0;
    std::int64_t firstLateness_ = 0;
    std::int64_t leastLateness_ = 0;
};

// The latency to take off a source's arrival stamps, from its answer to a latency query (live or
// not, and its least latency): none unless it is live and believable (under a fifth of a second).
// And none from GStreamer's PipeWire source (`factory` "pipewiresrc"): it answers every query with
// a fixed 10 ms whatever the node, an allowance for its own scheduling rather than a measure of the
// device; taken off, it put PipeWire sound 10 ms ahead of its pictures.
[[nodiscard]] std::int64_t captureLatency(std::string_view factory, bool live, std::int64_t leastNs);

// What to do with a buffer of sound so that the recording's sound begins exactly at `startNs`:
// drop it whole (it ends before), take it without its first `skipFrames` (it straddles the start),
// or put `silenceFrames` of silence before it (it begins after the start: the sound came late).
// The sound then begins at the start or less than a sample after it, never before.
struct SoundStart {
    bool drop = false;
    std::uint64_t skipFrames = 0;
    std::uint64_t silenceFrames = 0;
};
[[nodiscard]] SoundStart soundStart(std::int64_t startNs, std::int64_t bufferNs, std::uint64_t frames,
                                    std::uint32_t rate);

}  // namespace velvane::platform
