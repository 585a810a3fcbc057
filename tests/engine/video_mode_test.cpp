/*
 * Checks the value types that describe a recording format, and the engine's two error cases,
 * without a camera or a session. Sizes are compared by area alone, and modes by area and then
 * frame rate, while equality looks at every number; so two values can be tied in order and still
 * differ. Most of the tests explore that gap, up to sorting every arrangement of a list with ties.
 * The rest fix the exact label and error texts, and check that an error is recognised by its
 * domain as well as its code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "engine/capture_error.h"
#include "engine/video_mode.h"

namespace velvane::engine {
namespace {

struct LabelCase {
    VideoSize size;
    std::string label;
};

class VideoSizeLabel : public ::testing::TestWithParam<LabelCase> {};

// The special label needs both numbers to match: 4096 wide, one line more, or the same size turned
// upright all get the plain form.
TEST_P(VideoSizeLabel, IsFourKOnlyForExactlyThreeEightFortyByTwentyOneSixty) {
    EXPECT_EQ(GetParam().size.label(), GetParam().label);
}

// The 1920 case spells the multiplication sign as its two UTF-8 bytes, so the label must be UTF-8.
// The 12345 case shows that digits are not grouped, and the last two that negative and zero sizes
// are printed as they are.
INSTANTIATE_TEST_SUITE_P(Sizes, VideoSizeLabel,
                         ::testing::Values(LabelCase{{3840, 2160}, "4K UHD"},
                                           LabelCase{{4096, 2160}, "4096 \u00D7 2160"},
                                           LabelCase{{2160, 3840}, "2160 \u00D7 3840"},
                                           LabelCase{{3840, 2161}, "3840 \u00D7 2161"},
                                           LabelCase{{1920, 1080}, "1920 \xC3\x97 1080"},
                                           LabelCase{{12345, 67890}, "12345 \u00D7 67890"},
                                           LabelCase{{-1, 5}, "-1 \u00D7 5"},
                                           LabelCase{{0, 0}, "0 \u00D7 0"}),
                         [](const ::testing::TestParamInfo<LabelCase>& param) {
                             // Test names may hold only letters, digits and underscores, so a
                             // minus sign is spelled out: -1 by 5 becomes minus1x5.
                             auto number = [](int value) {
                                 return (value < 0 ? "minus" : "") + std::to_string(value < 0 ? -value : value);
                             };
                             return number(param.param.size.width) + "x" + number(param.param.size.height);
                         });

TEST(VideoSize, OrdersByAreaOnly) {
    const VideoSize hd{1280, 720};
    const VideoSize fullHd{1920, 1080};
    const VideoSize portrait{1080, 1920};

    EXPECT_TRUE(hd < fullHd);
    EXPECT_TRUE(fullHd > hd);
    EXPECT_FALSE(fullHd < hd);

    // Equal area, different sizes: tied in the ordering, yet not equal.
    EXPECT_FALSE(fullHd < portrait);
    // Both have 2,073,600 pixels, so neither comes first, and <= and >= hold in spite of the sizes
    // being unequal. Code that needs identity must use ==, not the absence of <.
    EXPECT_FALSE(portrait < fullHd);
    EXPECT_FALSE(fullHd > portrait);
    EXPECT_TRUE(fullHd <= portrait);
    EXPECT_TRUE(fullHd >= portrait);
    EXPECT_FALSE(fullHd == portrait);
    EXPECT_TRUE(fullHd != portrait);
}

TEST(VideoSize, AreaDoesNotOverflowForExtremeSizes) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // The product is close to 2^62, which fits 64 bits but not 32, so area() has to widen before
    // it multiplies.
    EXPECT_EQ((VideoSize{kMax, kMax}.area()), std::int64_t{kMax} * kMax);
    EXPECT_TRUE((VideoSize{kMax, kMax - 1} < VideoSize{kMax, kMax}));
    // The area is signed: -50 sorts before 1.
    EXPECT_TRUE((VideoSize{-5, 10} < VideoSize{1, 1}));
}

TEST(VideoMode, EqualityAndHashingUseAllThreeNumbers) {
    const std::unordered_set<VideoMode> modes{{{1920, 1080}, 30}, {{1920, 1080}, 30}, {{1920, 1080}, 60},
                                              {{1080, 1920}, 30}, {{1920, 1081}, 30}};
    // Five entries with one exact repeat leave four. The others differ in rate only, in swapped
    // width and height, or by one line of height.
    EXPECT_EQ(modes.size(), 4u);
    EXPECT_EQ((VideoMode{{1920, 1080}, 30}), (VideoMode{{1920, 1080}, 30}));
    EXPECT_NE((VideoMode{{1920, 1080}, 30}), (VideoMode{{1080, 1920}, 30}));
}

TEST(ModeOrder, SmallestAreaFirstThenLowestRate) {
    std::vector<VideoMode> modes{{{1920, 1080}, 60}, {{1920, 1080}, 30}, {{1280, 720}, 120}};
    sortModes(modes);
    const std::vector<VideoMode> expected{{{1280, 720}, 120}, {{1920, 1080}, 30}, {{1920, 1080}, 60}};
    EXPECT_EQ(modes, expected);

    EXPECT_TRUE(modeOrder({{1920, 1080}, 30}, {{1920, 1080}, 60}));
    EXPECT_FALSE(modeOrder({{1920, 1080}, 60}, {{1920, 1080}, 30}));
    // Area decides first: the smaller size leads although its rate is four times as high.
    EXPECT_TRUE(modeOrder({{1280, 720}, 120}, {{1920, 1080}, 30}));
    // Sizes of equal area are tied whatever their rates.
    EXPECT_FALSE(modeOrder({{1920, 1080}, 30}, {{1080, 1920}, 60}));
    EXPECT_FALSE(modeOrder({{1080, 1920}, 60}, {{1920, 1080}, 30}));
}

// Sizes of equal area are tied in the mode order, and that tie is not transitive; the sorted list
// must still respect the mode order and not depend on the order the catalogue handed out its keys.
TEST(ModeOrder, EqualAreaSizesSortTheSameWhateverTheInputOrder) {
    // Three of these sizes have 2,073,600 pixels: 1920 by 1080, 1080 by 1920 and 2160 by 960.
    // Upright at 30 is tied with 1920 by 1080 at both 30 and 60, yet those two are ordered between
    // themselves, so the tie is not transitive.
    std::vector<VideoMode> input{{{1920, 1080}, 60}, {{1080, 1920}, 30}, {{1920, 1080}, 30},
                                 {{1080, 1920}, 60}, {{1280, 720}, 30},  {{2160, 960}, 24}};
    // next_permutation reaches every arrangement only from the lowest one, under the same
    // comparison as the loop below. All six modes differ, so that makes 720 arrangements.
    std::sort(input.begin(), input.end(), [](const VideoMode& a, const VideoMode& b) {
        return std::tie(a.size.width, a.size.height, a.fps) < std::tie(b.size.width, b.size.height, b.fps);
    });
    std::vector<VideoMode> first;
    do {
        std::vector<VideoMode> sorted = input;
        sortModes(sorted);
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            // Each pair is checked, not just neighbours: with ties that are not transitive, two
            // distant entries could be out of order while all neighbours look right.
            for (std::size_t j = i + 1; j < sorted.size(); ++j) {
                ASSERT_FALSE(modeOrder(sorted[j], sorted[i])) << "position " << j << " belongs before " << i;
            }
        }
        if (first.empty()) first = sorted;
        ASSERT_EQ(sorted, first);
    } while (std::next_permutation(input.begin(), input.end(), [](const VideoMode& a, const VideoMode& b) {
        return std::tie(a.size.width, a.size.height, a.fps) < std::tie(b.size.width, b.size.height, b.fps);
    }));
}

TEST(CaptureError, DescriptionsAreFixedTextsWithTypographicApostrophes) {
    EXPECT_EQ(errorDescription(CaptureError::unavailable),
              "The selected camera or recording format isn\xE2\x80\x99t available.");
    EXPECT_EQ(errorDescription(CaptureError::microphone),
              "The microphone isn\xE2\x80\x99t available. Turn off audio to record silently.");
}

TEST(CaptureError, ErrorValuesCompareByCase) {
    const platform::Error unavailable = makeError(CaptureError::unavailable);
    EXPECT_EQ(unavailable.localizedDescription(), errorDescription(CaptureError::unavailable));
    EXPECT_EQ(unavailable, makeError(CaptureError::unavailable));
    EXPECT_NE(unavailable, makeError(CaptureError::microphone));
    EXPECT_TRUE(isCaptureError(unavailable, CaptureError::unavailable));
    EXPECT_FALSE(isCaptureError(unavailable, CaptureError::microphone));

    // A platform error with the same code is not the engine's error.
    platform::Error foreign = unavailable;
    // Code and text stay the same and only the domain changes, so the domain alone must be enough
    // to reject it.
    foreign.domain = platform::kCaptureErrorDomain;
    EXPECT_FALSE(isCaptureError(foreign, CaptureError::unavailable));
}

}  // namespace
}  // namespace velvane::engine
