/*
 * Turns byte counts, dates and playback positions into display text for a given locale. Sizes
 * climb the unit table until the rounded value drops below 1000, then lose their trailing zeros.
 * Dates come from the locale's own long date and short time patterns, cut down here before
 * formatting; playback times are left to lengthText.
 */
#include "ui/library/clip_text.h"

#include "recordings/media/details_text.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>

namespace velvane::recordings {

namespace {

struct Unit {
    const char* name;
    int fractionDigits;
};

// Units above a byte, each 1000 times the one before.
constexpr std::array<Unit, 5> kUnits{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};

QString number(double value, int fractionDigits, const QLocale& locale) {
    QString text = locale.toString(value, 'f', fractionDigits);
    if (fractionDigits > 0) {
        const QString point = locale.decimalPoint();
        const qsizetype pointAt = text.lastIndexOf(point);
        if (pointAt >= 0) {
            qsizetype end = text.size();
            while (end > pointAt + point.size() && text.at(end - 1) == locale.zeroDigit().at(0)) --end;
            // With no fraction left the separator goes too: "12.30" becomes "12.3", but "12.00"
            // becomes "12".
            if (end == pointAt + point.size()) end = pointAt;
            text.truncate(end);
        }
    }
    return text;
}

}  // namespace

QString sizeText(qint64 bytes, const QLocale& locale) {
    if (bytes == 0) return QStringLiteral("Zero KB");
    if (bytes > -1000 && bytes < 1000) {
        return locale.toString(bytes) + (bytes == 1 || bytes == -1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    double value = static_cast<double>(bytes);
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
        // Divides the unrounded value, so rounding errors don't add up: 1250000000 bytes gives
        // 1250000, 1250, then 1.25 GB.
        value /= 1000.0;
        const double scale = std::pow(10.0, kUnits[i].fractionDigits);
        const double rounded = std::round(value * scale) / scale;
        // 999.96 KB rounds to 1000 KB: that is 1 MB.
        if (std::abs(rounded) < 1000.0 || i + 1 == kUnits.size()) {
            return number(rounded, kUnits[i].fractionDigits, locale) + QLatin1Char(' ') + QLatin1String(kUnits[i].name);
        }
    }
    // Not reached: the last unit is accepted whatever its value.
    return {};
}

QString abbreviatedDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday goes, together with the separator that joins it to the rest.
    static const QRegularExpression weekday(QStringLiteral("^dddd[\\s,\\x{060C}]*|[\\s,\\x{060C}]*dddd"));
    // "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" here and "MMM d, yyyy" below.
    format.remove(weekday);
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return format.trimmed();
}

QString shortTimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Seconds go with the separator in front of them ("HH:mm:ss" -> "HH:mm").
    static const QRegularExpression seconds(QStringLiteral("[^hHmAaPpt\\s]?s+"));
    // The separator class leaves out format letters and spaces, so "h:mm:ss AP" keeps its minutes
    // and becomes "h:mm AP".
    format.remove(seconds);
    return format.trimmed();
}

QString dateText(const QDateTime& date, const QLocale& locale) {
    // Converted before formatting, as the day can change too: 23:30 UTC is 00:30 the next day at
    // UTC+1.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local, abbreviatedDateFormat(locale)) + QStringLiteral(", ") +
           locale.toString(local, shortTimeFormat(locale));
}

QString playbackTimeText(double seconds, const QLocale& locale) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    return lengthText(seconds, locale).value_or(QStringLiteral("0:00"));
}

}  // namespace velvane::recordings
