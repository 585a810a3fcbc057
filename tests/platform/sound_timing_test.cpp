// Capture times for sound stamped on arrival, and where a recording's sound begins: step by step,
// on made-up arrival times.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/movie/sound_timing.h"

using velvane::platform::ArrivalStamps;
using velvane::platform::soundStart;

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::int64_t kMs = 1'000'000;

// A fixed, uneven pattern of hand-over delays (0 to 6 ms), as a busy system adds them.
std::int64_t jitter(std::size_t i) {
    static const std::int64_t pattern[] = {0, 3 * kMs, 1 * kMs, 6 * kMs, 2 * kMs, 500'000, 4 * kMs, 0, 5 * kMs, 1'500'000};
    return pattern[i % (sizeof pattern / sizeof pattern[0])];
}

}  // namespace

// Buffers of the graph's small and large quanta, handed over once their last sample exists and
// then late by a varying delay: the capture times follow one another to within a few samples and
// stay within the smallest delay of the true ones; the first is never later than the true one plus its
// own delay. Without the buffer's length taken off they would be a whole buffer late.
TEST(ArrivalStamps, ConsecutiveBuffersGetConsecutiveCaptureTimes) {
    for (const std::uint64_t frames : {256u, 1024u, 960u}) {
        SCOPED_TRACE(frames);
        ArrivalStamps stamps(kRate, 0);
        const std::int64_t start = 5'000 * kMs;  // the first sample's true capture time
        std::int64_t previous = 0;
        for (std::size_t i = 0; i < 2000; ++i) {
            const std::int64_t trueStart = start + ArrivalStamps::length(i * frames, kRate);
            const std::int64_t arrival = trueStart + ArrivalStamps::length(frames, kRate) + jitter(i);
            const std::int64_t time = stamps.captureTime(arrival, frames);
            EXPECT_GE(time, trueStart - 50'000) << i;  // rounding of lengths only
            EXPECT_LE(time, trueStart + (i == 0 ? jitter(0) : 0) + 200'000) << i;  // a share of recent delays
            if (i > 0) {
                // Within a few samples: the time line creeps by a share of each delay.
                EXPECT_NEAR(time - previous, ArrivalStamps::length(frames, kRate), 100'000) << "buffer " << i;
            }
            previous = time;
        }
    }
}

TEST(ArrivalStamps, TakesOffTheLatencyTheSourceReports) {
    ArrivalStamps stamps(kRate, 12 * kMs);
    const std::int64_t arrival = 1'000 * kMs;
    EXPECT_EQ(stamps.captureTime(arrival, 480), arrival - 10 * kMs - 12 * kMs);
}

// Which answers to a latency query are taken off: a live source's own, within reason, but not the
// fixed 10 ms GStreamer's PipeWire source gives for every node (the clapperboard's sound, taken at
// the moment it arrived, played 10 ms ahead of its picture with it taken off).
TEST(CaptureLatency, BelievesOnlyWhatASourceMeasures) {
    struct Case {
        const char* factory;
        bool live;
        std::int64_t least;
        std::int64_t taken;
    };
    for (const Case& c : {Case{"pipewiresrc", true, 10 * kMs, 0}, Case{"pipewiresrc", true, 30 * kMs, 0},
                          Case{"v4l2src", true, 12 * kMs, 12 * kMs}, Case{"alsasrc", true, 200 * kMs, 200 * kMs},
                          Case{"alsasrc", true, 201 * kMs, 0}, Case{"alsasrc", false, 12 * kMs, 0},
                          Case{"alsasrc", true, 0, 0}, Case{"alsasrc", true, -5 * kMs, 0}, Case{"", true, 8 * kMs, 8 * kMs}}) {
        SCOPED_TRACE(std::string(c.factory) + " " + std::to_string(c.least));
        EXPECT_EQ(velvane::platform::captureLatency(c.factory, c.live, c.least), c.taken);
    }
}

// Sound lost in the source (no buffer for 100 ms): within a few buffers the time line moves on to
// where the sound is, rather than closing the gap and putting everything after it 100 ms early.
// A system that holds the hand-over up for 200 ms loses nothing: the buffers held up arrive back to
// back afterwards, and the time line stays where it was.
TEST(ArrivalStamps, MovesOnAfterSoundWasLostButNotAfterAStall) {
    const std::int64_t len = ArrivalStamps::length(1024, kRate);
    {
        ArrivalStamps stamps(kRate, 0);
        std::int64_t t = 0;
        for (int i = 0; i < 10; ++i, t += len) (void)stamps.captureTime(t + len, 1024);
        t += 100 * kMs;  // the samples of 100 ms never came
        std::int64_t time = 0;
        for (int i = 0; i < 10; ++i, t += len) time = stamps.captureTime(t + len, 1024);
        EXPECT_NEAR(time, t - len, 1 * kMs) << "the sound after the gap, where it was taken";
    }
    {
        ArrivalStamps stamps(kRate, 0);
        std::int64_t t = 0;
        for (int i = 0; i < 10; ++i, t += len) EXPECT_NEAR(stamps.captureTime(t + len, 1024), t, 1000);
        const std::int64_t released = t + 200 * kMs;  // everything taken meanwhile arrives at once
        for (int i = 0; i < 12; ++i, t += len) {
            const std::int64_t arrival = std::max(released + i * 100'000, t + len);
            EXPECT_NEAR(stamps.captureTime(arrival, 1024), t, 200'000) << "buffer " << i << " after the stall";
        }
    }
}

// A microphone whose clock runs 0.02 % slower or faster than the system's: over an hour the capture
// times keep within a few milliseconds of the truth, never drifting off by the gap between them.
TEST(ArrivalStamps, FollowsASourceClockThatDriftsForAnHour) {
    for (const double speed : {0.9998, 1.0002}) {
        SCOPED_TRACE(speed);
        ArrivalStamps stamps(kRate, 0);
        const std::uint64_t frames = 1024;
        const std::uint64_t buffers = 3600ULL * kRate / frames;
        std::int64_t worst = 0;
        for (std::uint64_t i = 0; i < buffers; ++i) {
            // On the system's clock, sample n is taken at n / (rate * speed).
            const auto trueStart = static_cast<std::int64_t>(static_cast<double>(ArrivalStamps::length(i * frames, kRate)) / speed);
            const auto trueEnd = static_cast<std::int64_t>(static_cast<double>(ArrivalStamps::length((i + 1) * frames, kRate)) / speed);
            const std::int64_t time = stamps.captureTime(trueEnd + jitter(i), frames);
            worst = std::max(worst, time > trueStart ? time - trueStart : trueStart - time);
        }
        EXPECT_LT(worst, 8 * kMs);
    }
}

TEST(SoundStart, CutsOrPadsTheFirstBufferToTheStart) {
    struct Case {
        const char* name;
        std::int64_t bufferNs;
        std::uint64_t frames;
        bool drop;
        std::uint64_t skip;
        std::uint64_t silence;
    };
    const std::int64_t start = 2'000 * kMs;
    const Case cases[] = {
        {"ends before the start", start - 30 * kMs, 960, true, 0, 0},
        {"ends exactly at the start", start - 20 * kMs, 960, true, 0, 0},
        {"straddles the start", start - 5 * kMs, 960, false, 240, 0},
        {"begins at the start", start, 960, false, 0, 0},
        {"begins after the start", start + 10 * kMs, 960, false, 0, 480},
        // Never a fraction of a sample before the start: a muxer may drop a frame that begins
        // before the pictures, and the track would then begin a whole AAC frame late.
        {"a fraction of a sample early loses that sample", start - 10'000, 960, false, 1, 0},
        {"a fraction of a sample late gets no silence", start + 10'000, 960, false, 0, 0},
        {"a sample and a half late gets one of silence", start + 31'250, 960, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = soundStart(start, c.bufferNs, c.frames, kRate);
        EXPECT_EQ(result.drop, c.drop);
        EXPECT_EQ(result.skipFrames, c.skip);
        EXPECT_EQ(result.silenceFrames, c.silence);
    }
}
