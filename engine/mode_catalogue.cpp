// The mode catalogue: which whole frame rates and sizes a camera's formats can record, and which
// format realises each of them.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>

#include "engine/capture_engine.h"

namespace velvane::engine {
namespace {

// Tried for every frame-rate range, besides the range's own rounded ends.
constexpr std::array<std::int32_t, 11> kFixedRates = {15, 24, 25, 30, 48, 50, 60, 90, 100, 120, 240};

// A rounded rate as a signed 32-bit integer, when it is finite and fits.
std::optional<std::int32_t> asInt32(double whole) {
    if (!std::isfinite(whole)) return std::nullopt;
    if (whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(whole);
}

// Every whole rate whose frame duration 1/fps lies inside the range, compared exactly.
std::set<std::int32_t> ratesIn(const platform::FrameRateRange& range) {
    // Real cameras report finite rates within 32 bits and positive timescales. A range that does not
    // is skipped as a whole rather than guessed at: its rounded ends would be meaningless.
    const auto top = asInt32(std::floor(range.maxFrameRate));
    const auto bottom = asInt32(std::ceil(range.minFrameRate));
    if (!top || !bottom || !range.minFrameDuration.isValid() || !range.maxFrameDuration.isValid()) {
        return {};
    }

    std::set<std::int32_t> candidates(kFixedRates.begin(), kFixedRates.end());
    candidates.insert(*top);
    candidates.insert(*bottom);

    std::set<std::int32_t> rates;
    for (const std::int32_t fps : candidates) {
        if (fps < 1) continue;
        const platform::MediaTime duration{1, fps};
        if (range.minFrameDuration <= duration && duration <= range.maxFrameDuration) rates.insert(fps);
    }
    return rates;
}

}  // namespace

ModeCatalogue CaptureEngine::availableModes(const platform::CaptureDevice& device) {
    ModeCatalogue catalogue;
    for (const platform::FormatRef& format : device.formats()) {
        if (!format || !format->supportsMovieFileOutput()) continue;
        const platform::Dimensions dimensions = format->dimensions();
        const VideoSize size{dimensions.width, dimensions.height};
        for (const platform::FrameRateRange& range : format->videoSupportedFrameRateRanges()) {
            for (const std::int32_t fps : ratesIn(range)) {
                const auto [entry, inserted] = catalogue.try_emplace(VideoMode{size, fps}, format);
                // The first format in the device's order keeps a mode, except that a non-binned
                // format displaces a binned one (binning costs picture detail).
                if (!inserted && entry->second->isVideoBinned() && !format->isVideoBinned()) {
                    entry->second = format;
                }
            }
        }
    }
    return catalogue;
}

}  // namespace velvane::engine
