/*
 * Checks how CaptureEngine::availableModes turns a camera's formats into a catalogue that maps a
 * size and whole frame rate to one format. The call needs just a device, so no engine, session or
 * queue takes part, and the tests share nothing but constants and two helpers. Each test builds a
 * simulated camera from format specs, then looks at the rates offered for a size or at the format
 * behind each mode. One table covers which rates a range yields, another which format wins when
 * several offer the same mode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/capture_engine.h"
#include "engine_test_support.h"
#include "platform/sim/sim_platform.h"

namespace velvane::engine {
namespace {

using test::CaseName;
using test::PrintTo;
using platform::FrameRateRange;
using platform::MediaTime;
using platform::sim::FormatSpec;
using platform::sim::SimDevice;
using platform::sim::fixedRange;
using platform::sim::rateRange;

// The order of `formats` matters: a spec's position is the index that format() takes when a test
// asks which format a mode maps to.
SimDevice cameraWith(std::vector<FormatSpec> formats) {
    return SimDevice("camera", "Camera", platform::CameraPosition::back, platform::MediaType::video,
                     std::move(formats));
}

// The rates the catalogue offers for one size.
std::set<std::int32_t> ratesFor(const ModeCatalogue& catalogue, VideoSize size) {
    std::set<std::int32_t> rates;
    for (const auto& [mode, format] : catalogue) {
        if (mode.size == size) rates.insert(mode.fps);
    }
    return rates;
}

constexpr VideoSize kFullHd{1920, 1080};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The edge of the rate type: in the table a top of 2147483647 still yields modes, while 2147483648
// drops the whole range.
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

struct RangeCase {
    std::string name;
    FrameRateRange range;
    // Empty both when a range is skipped as invalid and when it is valid but holds no whole rate.
    std::set<std::int32_t> rates;
};

class CatalogueRange : public ::testing::TestWithParam<RangeCase> {};

// ratesFor() sees one size only, so the catalogue's total is compared as well; a mode listed under
// another size would make it larger.
TEST_P(CatalogueRange, OffersTheWholeRatesWhoseDurationLiesInTheRange) {
    const SimDevice device = cameraWith({FormatSpec{1920, 1080, {GetParam().range}}});
    const ModeCatalogue catalogue = CaptureEngine::availableModes(device);
    EXPECT_EQ(ratesFor(catalogue, kFullHd), GetParam().rates);
    EXPECT_EQ(catalogue.size(), GetParam().rates.size()) << "no other size may appear";
}

// Tried against every valid range. 1 is not among them and appears only as the end of a range.
const std::set<std::int32_t> kAllFixed{15, 24, 25, 30, 48, 50, 60, 90, 100, 120, 240};

// Candidates are the fixed rates plus the range's own ends, the bottom rounded up and the top
// rounded down; one is offered if 1/rate lies between the two durations. In UpToNTSC the top of
// about 29.97 gives 29. 30 drops out, because 1/30 s is shorter than 1001/30000 s, while 1/29 s is
// longer and fits.
INSTANTIATE_TEST_SUITE_P(
    Ranges, CatalogueRange,
    ::testing::Values(
        RangeCase{"OneToThirty", rateRange(1, 30), {1, 15, 24, 25, 30}},
        RangeCase{"ThreeToSixty", rateRange(3, 60), {3, 15, 24, 25, 30, 48, 50, 60}},
        RangeCase{"OneToTwoForty", rateRange(1, 240), {1, 15, 24, 25, 30, 48, 50, 60, 90, 100, 120, 240}},
        RangeCase{"FixedTwentyFour", rateRange(24, 24), {24}},
        RangeCase{"OddEndsAreOffered", rateRange(7, 33), {7, 15, 24, 25, 30, 33}},
        // 29.97 fixed: neither 29 nor 30 lies exactly inside 1001/30000 s.
        RangeCase{"FixedNTSC", fixedRange(MediaTime{1001, 30000}), {}},
        RangeCase{"UpToNTSC", FrameRateRange{1, 30000.0 / 1001.0, MediaTime{1001, 30000}, MediaTime{1, 1}},
                  {1, 15, 24, 25, 29}},
        RangeCase{"FractionalBottomRaised", FrameRateRange{7.5, 30, MediaTime{1, 30}, MediaTime{2, 15}},
                  {8, 15, 24, 25, 30}},
        // The exact durations decide, not the rates: here they stop at 25.
        RangeCase{"DurationsDecide", FrameRateRange{1, 30, MediaTime{1, 25}, MediaTime{1, 1}}, {1, 15, 24, 25}},
        // The rounded bottom is a candidate only from 1 up; 1 itself is no fixed rate.
        RangeCase{"ZeroBottomGivesNothingBelowOne", FrameRateRange{0, 30, MediaTime{1, 30}, MediaTime{1000, 1}},
                  {15, 24, 25, 30}},
        RangeCase{"NegativeBottomGivesNothingBelowOne",
                  FrameRateRange{-5, 30, MediaTime{1, 30}, MediaTime{1000, 1}}, {15, 24, 25, 30}},
        RangeCase{"BottomJustAboveZero", FrameRateRange{0.001, 30, MediaTime{1, 30}, MediaTime{1000, 1}},
                  {1, 15, 24, 25, 30}},
        RangeCase{"BelowOneEntirely", FrameRateRange{0.25, 0.5, MediaTime{2, 1}, MediaTime{4, 1}}, {}},
        RangeCase{"TopAtInt32Limit", FrameRateRange{1, kInt32Max, MediaTime{1, kInt32Max}, MediaTime{1, 1}},
                  [] {
                      // The range is valid up to the limit, so all fixed rates fit and both ends,
                      // 1 and 2147483647, join them. A lambda builds the set because the constant
                      // has to be copied before it can grow.
                      auto rates = kAllFixed;
                      rates.insert({1, kInt32Max});
                      return rates;
                  }()},
        // Ranges no real camera reports: skipped whole, never a crash.
        RangeCase{"TopBeyondInt32", FrameRateRange{1, 2147483648.0, MediaTime{1, kInt32Max}, MediaTime{1, 1}}, {}},
        RangeCase{"TopHuge", FrameRateRange{1, 1e300, MediaTime{1, kInt32Max}, MediaTime{1, 1}}, {}},
        RangeCase{"BottomHugeNegative", FrameRateRange{-1e12, 30, MediaTime{1, 30}, MediaTime{1, 1}}, {}},
        RangeCase{"TopNaN", FrameRateRange{1, kNaN, MediaTime{1, 30}, MediaTime{1, 1}}, {}},
        RangeCase{"BottomNaN", FrameRateRange{kNaN, 30, MediaTime{1, 30}, MediaTime{1, 1}}, {}},
        RangeCase{"TopInfinite", FrameRateRange{1, kInfinity, MediaTime{1, 30}, MediaTime{1, 1}}, {}},
        RangeCase{"BottomMinusInfinity", FrameRateRange{-kInfinity, 30, MediaTime{1, 30}, MediaTime{1, 1}}, {}},
        RangeCase{"InvalidDuration", FrameRateRange{1, 30, MediaTime{1, 0}, MediaTime{1, 1}}, {}}),
    CaseName{});

TEST(Catalogue, SkippedRangeLeavesTheFormatsOtherRanges) {
    // The range with the NaN comes first, so giving up on the format there would lose the two good
    // ones. 48 and 50 are missing from the result because they fall in the gap between 30 and 60.
    const SimDevice device =
        cameraWith({FormatSpec{1920, 1080, {FrameRateRange{1, kNaN, MediaTime{1, 30}, MediaTime{1, 1}},
                                            rateRange(24, 30), rateRange(60, 60)}}});
    EXPECT_EQ(ratesFor(CaptureEngine::availableModes(device), kFullHd), (std::set<std::int32_t>{24, 25, 30, 60}));
}

TEST(Catalogue, FormatsRefusingMovieOutputAreSkipped) {
    const SimDevice photoOnly = cameraWith({FormatSpec{4032, 3024, {rateRange(1, 30)}, false, false},
                                            FormatSpec{1920, 1080, {rateRange(1, 30)}, false, false}});
    EXPECT_TRUE(CaptureEngine::availableModes(photoOnly).empty());

    // Same size twice, with the wider range on the format that refuses movie output. If that
    // format counted, 48, 50 and 60 would appear.
    const SimDevice mixed = cameraWith({FormatSpec{1920, 1080, {rateRange(1, 60)}, false, false},
                                        FormatSpec{1920, 1080, {rateRange(1, 30)}, false, true}});
    const ModeCatalogue catalogue = CaptureEngine::availableModes(mixed);
    EXPECT_EQ(ratesFor(catalogue, kFullHd), (std::set<std::int32_t>{1, 15, 24, 25, 30}));
    // The shared rates must map to index 1 too, although the refusing format comes first in device
    // order.
    for (const auto& [mode, format] : catalogue) EXPECT_EQ(format, mixed.format(1));
}

TEST(Catalogue, SizesAreTakenAsReportedAndMapToTheirFormat) {
    // A portrait size, to show that width and height are not swapped into landscape order.
    const SimDevice device = cameraWith({FormatSpec{1080, 1920, {rateRange(30, 30)}},
                                         FormatSpec{1280, 720, {rateRange(24, 24)}}});
    const ModeCatalogue catalogue = CaptureEngine::availableModes(device);
    ASSERT_EQ(catalogue.size(), 2u);
    // at() throws for a missing key, so a wrong size or rate fails the test here instead of adding
    // an entry.
    EXPECT_EQ(catalogue.at(VideoMode{{1080, 1920}, 30}), device.format(0));
    EXPECT_EQ(catalogue.at(VideoMode{{1280, 720}, 24}), device.format(1));
}

struct BinningCase {
    std::string name;
    std::vector<bool> binned;  // one format each, all the same size and range, in device order
    // Index into `binned`, and so also the index of the device format expected behind all modes.
    std::size_t winner;
};

class CatalogueBinning : public ::testing::TestWithParam<BinningCase> {};

TEST_P(CatalogueBinning, FirstFormatWinsUnlessANonBinnedOneDisplacesABinnedOne) {
    std::vector<FormatSpec> formats;
    for (const bool binned : GetParam().binned) formats.push_back(FormatSpec{1920, 1080, {rateRange(1, 30)}, binned});
    const SimDevice device = cameraWith(formats);
    const ModeCatalogue catalogue = CaptureEngine::availableModes(device);
    // The range 1 to 30 gives five modes, 1, 15, 24, 25 and 30, however many formats offer them:
    // equal modes share one entry.
    ASSERT_EQ(catalogue.size(), 5u);
    for (const auto& [mode, format] : catalogue) {
        EXPECT_EQ(format, device.format(GetParam().winner)) << mode.fps << " fps";
    }
}

// With binned, binned, non-binned, format 0 takes the modes first, format 1 is no better and
// changes nothing, and format 2 displaces format 0. Once a non-binned format holds a mode, later
// ones leave it there.
INSTANTIATE_TEST_SUITE_P(Formats, CatalogueBinning,
                         ::testing::Values(BinningCase{"BinnedThenNot", {true, false}, 1},
                                           BinningCase{"NotThenBinned", {false, true}, 0},
                                           BinningCase{"TwoBinned", {true, true}, 0},
                                           BinningCase{"TwoNotBinned", {false, false}, 0},
                                           BinningCase{"NonBinnedIsNeverDisplaced", {true, false, false}, 1},
                                           BinningCase{"LaterNonBinnedAfterTwoBinned", {true, true, false}, 2},
                                           BinningCase{"FirstNonBinnedKeepsIt", {false, true, false}, 0}),
                         CaseName{});

TEST(Catalogue, BinningTieBreakAppliesPerMode) {
    // A binned format up to 60 and a non-binned one up to 30: the shared rates go to the
    // non-binned format, the rates only the binned one offers stay with it.
    const SimDevice device = cameraWith({FormatSpec{1920, 1080, {rateRange(1, 60)}, true},
                                         FormatSpec{1920, 1080, {rateRange(1, 30)}, false}});
    const ModeCatalogue catalogue = CaptureEngine::availableModes(device);
    EXPECT_EQ(ratesFor(catalogue, kFullHd), (std::set<std::int32_t>{1, 15, 24, 25, 30, 48, 50, 60}));
    for (const auto& [mode, format] : catalogue) {
        // 1 to 30 is offered by both formats and goes to index 1, the non-binned one. 48, 50 and
        // 60 exist only on index 0, so being binned does not cost the camera those rates.
        EXPECT_EQ(format, device.format(mode.fps <= 30 ? 1 : 0)) << mode.fps << " fps";
    }
}

}  // namespace
}  // namespace velvane::engine
