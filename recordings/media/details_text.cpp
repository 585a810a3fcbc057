#include "recordings/media/details_text.h"

#include <QChar>
#include <QCoreApplication>
#include <cmath>
#include <cstdint>

namespace velvane::recordings {

namespace {

// A picture dimension with its fraction dropped, as a plain integer without grouping.
std::optional<QString> dimensionText(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // 2^63: the first value that no longer fits a signed 64-bit integer.
    constexpr double kLimit = 9223372036854775808.0;
    if (whole < -kLimit || whole >= kLimit) return std::nullopt;
    return QString::number(static_cast<std::int64_t>(whole));
}

// The rate rounded to hundredths (ties to even, as the platform's number formatters do) and
// shown with only the fraction digits it needs: 30, 29.97, 23.98, 29.5.
std::optional<QString> frameRateText(float rate, const QLocale& locale) {
    if (!std::isfinite(rate)) return std::nullopt;
    double hundredths = std::nearbyint(static_cast<double>(rate) * 100.0);
    if (hundredths == 0.0) hundredths = 0.0;  // no "-0"
    int fractionDigits = 2;
    if (std::fmod(hundredths, 100.0) == 0.0) {
        fractionDigits = 0;
    } else if (std::fmod(hundredths, 10.0) == 0.0) {
        fractionDigits = 1;
    }
    return locale.toString(hundredths / 100.0, 'f', fractionDigits);
}

// The separator between hours and minutes in the locale's short time format (":" in English,
// "." in Finnish or Danish); ":" when the format has no plain one-character separator.
QString timeSeparator(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    const auto minutes = format.indexOf(QLatin1Char('m'));
    if (minutes <= 0) return QStringLiteral(":");
    auto start = minutes;
    while (start > 0 && !format.at(start - 1).isLetter() && format.at(start - 1) != QLatin1Char('\'')) --start;
    if (start == 0 || (format.at(start - 1) != QLatin1Char('h') && format.at(start - 1) != QLatin1Char('H'))) {
        return QStringLiteral(":");
    }
    const QString separator = format.mid(start, minutes - start);
    if (separator == QLatin1String(":") || separator == QLatin1String(".")) return separator;
    return QStringLiteral(":");
}

}  // namespace

std::optional<QString> lengthText(double seconds, const QLocale& locale) {
    if (!std::isfinite(seconds) || seconds < 0.0) return std::nullopt;
    const double rounded = std::nearbyint(seconds);
    // Far beyond any recording, and where whole seconds stop being exact in a double.
    if (rounded > 9007199254740992.0) return std::nullopt;
    const auto total = static_cast<std::int64_t>(rounded);
    QLocale plain = locale;
    plain.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    QString secondsText = plain.toString(total % 60);
    if (total % 60 < 10) secondsText.prepend(plain.zeroDigit());
    return plain.toString(total / 60) + timeSeparator(locale) + secondsText;
}

QString soundText() { return QCoreApplication::translate("ClipDetails", "sound"); }

std::optional<QString> detailsText(double width, double height, float nominalFrameRate, double durationSeconds,
                                   const QLocale& locale, bool sound) {
    const auto widthText = dimensionText(width);
    const auto heightText = dimensionText(height);
    const auto rateText = frameRateText(nominalFrameRate, locale);
    const auto length = lengthText(durationSeconds, locale);
    if (!widthText || !heightText || !rateText || !length) return std::nullopt;
    return *widthText + QStringLiteral(" \u00D7 ") + *heightText + QStringLiteral(" \u00B7 ") + *rateText +
           QStringLiteral(" fps \u00B7 ") + *length + (sound ? QStringLiteral(" \u00B7 ") + soundText() : QString());
}

}  // namespace velvane::recordings
