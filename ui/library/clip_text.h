#pragma once

// The two texts of a recordings-list row: when the clip was made and how large its file is.

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velvane::recordings {

// A file size in decimal units (1 KB = 1000 bytes), as file managers show it: whole bytes below
// 1 KB ("532 bytes"), whole kilobytes ("12 KB"), at most one fraction digit for megabytes
// ("12.3 MB") and two for larger units ("1.25 GB"); trailing zeros dropped; zero is "Zero KB".
// Numbers follow `locale` (decimal separator).
[[nodiscard]] QString sizeText(qint64 bytes, const QLocale& locale);

// The locale's date with an abbreviated month name, day and year and without the weekday,
// derived from its long date format ("MMM d, yyyy" in American English, "d. MMM yyyy" in German).
[[nodiscard]] QString abbreviatedDateFormat(const QLocale& locale);

// The locale's short time format with hours and minutes only: some locales (the C locale among
// them) put seconds into their short format.
[[nodiscard]] QString shortTimeFormat(const QLocale& locale);

// `date` in local time: the abbreviated date, a comma, and the short time
// ("Dec 16, 2024, 3:04 PM").
[[nodiscard]] QString dateText(const QDateTime& date, const QLocale& locale);

// A playback position or length for the player's controls, formed and rounded as the details
// line's length (lengthText: to the nearest whole second), so that a 3.92 s clip is 0:04 in both
// places. Anything not a finite, positive number is "0:00".
[[nodiscard]] QString playbackTimeText(double seconds, const QLocale& locale);

// The same texts for QML, in the user's current locale.
class ClipText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString sizeText(qint64 bytes) const { return recordings::sizeText(bytes, QLocale()); }
    Q_INVOKABLE QString dateText(const QDateTime& date) const { return recordings::dateText(date, QLocale()); }
    Q_INVOKABLE QString timeText(double seconds) const { return recordings::playbackTimeText(seconds, QLocale()); }
};

}  // namespace velvane::recordings
