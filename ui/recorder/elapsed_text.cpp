/*
 * Splits a length of time into hours, minutes and seconds and joins them with colons, formatting
 * each number through one adjusted copy of the caller's locale.
 */
#include "ui/recorder/elapsed_text.h"

#include <cmath>
#include <cstdint>

namespace velvane::ui {

QString elapsedText(double seconds, const QLocale& locale) {
    // Beyond this a double no longer holds whole seconds exactly; no recording gets near it.
    constexpr double kLimit = 9007199254740992.0;
    // Must come before the cast below: converting NaN or an out-of-range double to an integer is
    // undefined.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds >= kLimit) seconds = 0.0;
    const auto total = static_cast<std::int64_t>(std::floor(seconds));
    QLocale plain = locale;
    // Otherwise 1000 hours could read "1,000:00:00".
    plain.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    const auto twoDigits = [&plain](std::int64_t value) {
        QString text = plain.toString(value);
        // Pads with the locale's own zero, so two digit scripts never mix.
        if (value < 10) text.prepend(plain.zeroDigit());
        return text;
    };
    const std::int64_t hours = total / 3600;
    // 3725 seconds is 62 whole minutes, leaving 2 past the hour: "1:02:05".
    const std::int64_t minutes = total / 60 % 60;
    const QString colon = QStringLiteral(":");
    if (hours == 0) return plain.toString(minutes) + colon + twoDigits(total % 60);
    return plain.toString(hours) + colon + twoDigits(minutes) + colon + twoDigits(total % 60);
}

}  // namespace velvane::ui
