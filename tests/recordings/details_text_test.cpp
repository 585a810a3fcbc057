/*
 * Checks the one-line summary of a movie that detailsText builds from plain numbers, without
 * opening a movie. A table of inputs goes through the text helper, which turns the optional result
 * into a string that can be compared, with "(none)" for no result. The sound suffix is checked by
 * calling detailsText directly, since the helper has no argument for it. The last test covers
 * input that must give no line at all, and the largest width that still gives one.
 */
#include "recordings/media/details_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velvane::recordings {
namespace {

// Fixed locales keep the expected strings independent of the settings of the machine running the
// tests.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);
const QLocale kFinnish(QLocale::Finnish, QLocale::Finland);

std::string text(double width, double height, float rate, double seconds, const QLocale& locale = kEnglish) {
    const auto result = detailsText(width, height, rate, seconds, locale);
    return result ? result->toStdString() : "(none)";
}

TEST(DetailsText, FormatsSizeRateAndLength) {
    struct Case {
        double width, height;
        float rate;
        double seconds;
        const QLocale& locale;
        const char* expected;
    };
    // Seconds are rounded before they are split into minutes: 59.6 becomes 60 and so 1:00, where
    // splitting first would give 0:60. Rates keep at most two decimals and drop trailing zeros, so
    // 24000/1001 = 23.976... gives 23.98 and 30.001 gives 30. The locale sets the decimal sign and
    // also the time separator, as the Finnish 1.05 shows.
    const Case cases[] = {
        {1920, 1080, 30, 42, kEnglish, "1920 × 1080 · 30 fps · 0:42"},
        {1280, 720, 60, 65, kEnglish, "1280 × 720 · 60 fps · 1:05"},
        {3840, 2160, 29.97f, 725, kEnglish, "3840 × 2160 · 29.97 fps · 12:05"},
        {1920, 1080, 30000.0f / 1001.0f, 42, kEnglish, "1920 × 1080 · 29.97 fps · 0:42"},
        {1920, 1080, 23.976f, 42, kEnglish, "1920 × 1080 · 23.98 fps · 0:42"},
        {1920, 1080, 24000.0f / 1001.0f, 42, kEnglish, "1920 × 1080 · 23.98 fps · 0:42"},
        {1920, 1080, 29.5f, 42, kEnglish, "1920 × 1080 · 29.5 fps · 0:42"},
        {1920, 1080, 30.001f, 42, kEnglish, "1920 × 1080 · 30 fps · 0:42"},
        {1920, 1080, 30, 4530, kEnglish, "1920 × 1080 · 30 fps · 75:30"},  // no hour field
        {1920, 1080, 30, 360000, kEnglish, "1920 × 1080 · 30 fps · 6000:00"},
        {1920, 1080, 30, 0, kEnglish, "1920 × 1080 · 30 fps · 0:00"},
        {1920, 1080, 30, 9.4, kEnglish, "1920 × 1080 · 30 fps · 0:09"},
        {1920, 1080, 30, 59.6, kEnglish, "1920 × 1080 · 30 fps · 1:00"},   // rounded, not cut
        {1920.9, 1080.99, 30, 42, kEnglish, "1920 × 1080 · 30 fps · 0:42"},  // truncated
        {12345, 10, 30, 42, kEnglish, "12345 × 10 · 30 fps · 0:42"},       // no grouping
        {1920, 1080, 29.97f, 42, kGerman, "1920 × 1080 · 29,97 fps · 0:42"},
        {1920, 1080, 30, 4530, kGerman, "1920 × 1080 · 30 fps · 75:30"},
        {1920, 1080, 23.976f, 65, kFinnish, "1920 × 1080 · 23,98 fps · 1.05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.width, c.height, c.rate, c.seconds, c.locale), c.expected)
            << c.width << "x" << c.height << " " << c.rate << " fps " << c.seconds << " s "
            << c.locale.name().toStdString();
    }
}

TEST(DetailsText, SaysSoundLastWhenThereIsASoundTrack) {
    EXPECT_EQ(detailsText(1920, 1080, 30, 60, kEnglish, true).value_or("(none)").toStdString(),
              "1920 × 1080 · 30 fps · 1:00 · sound");
    EXPECT_EQ(detailsText(1920, 1080, 30, 60, kEnglish, false).value_or("(none)").toStdString(),
              "1920 × 1080 · 30 fps · 1:00");
    // Sound does not make a line of values that cannot be shown.
    EXPECT_FALSE(detailsText(1920, 1080, 30, -1, kEnglish, true));
}

TEST(DetailsText, NothingForValuesThatCannotBeShown) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double width, height;
        float rate;
        double seconds;
    };
    // A finite value can still be too large: 1e300 and 1e19 pass a finiteness check, yet fit no
    // signed 64-bit integer, and converting such a double is undefined in C++.
    const Case cases[] = {
        {"length not a number", 1920, 1080, 30, kNaN},
        {"infinite length", 1920, 1080, 30, kInfinity},
        {"negative length", 1920, 1080, 30, -1},
        {"length beyond whole seconds", 1920, 1080, 30, 1e300},
        {"width not a number", kNaN, 1080, 30, 42},
        {"infinite height", 1920, -kInfinity, 30, 42},
        {"width beyond 64 bits", 1e19, 1080, 30, 42},
        {"rate not a number", 1920, 1080, std::numeric_limits<float>::quiet_NaN(), 42},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.width, c.height, c.rate, c.seconds), "(none)") << c.what;
    }
    // 9.2e18 lies just below 2^63, about 9.223e18, and a double holds it exactly, so the printed
    // digits are predictable.
    EXPECT_EQ(text(9.2e18, 1, 30, 42), "9200000000000000000 × 1 · 30 fps · 0:42") << "the largest sizes still fit";
}

}  // namespace
}  // namespace velvane::recordings
