#pragma once

#include <compare>
#include <cstdint>

namespace velvane::platform {

// An exact rational time: value / timescale seconds. Frame durations are compared exactly,
// never through floating point (1001/30000 s is not 1/30 s).
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 1;  // always > 0 for a valid time

    [[nodiscard]] constexpr bool isValid() const { return timescale > 0; }
    [[nodiscard]] constexpr double seconds() const {
        return static_cast<double>(value) / static_cast<double>(timescale);
    }
};

__extension__ typedef __int128 Int128;

// Exact comparison by cross-multiplication; 64 x 32 bits always fits in 128 bits.
constexpr std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    const Int128 lhs = static_cast<Int128>(a.value) * b.timescale;
    const Int128 rhs = static_cast<Int128>(b.value) * a.timescale;
    return lhs <=> rhs;
}

constexpr bool operator==(const MediaTime& a, const MediaTime& b) {
    return (a <=> b) == std::strong_ordering::equal;
}

}  // namespace velvane::platform
