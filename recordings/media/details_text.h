#pragma once

#include <QLocale>
#include <QString>
#include <optional>

namespace velvane::recordings {

// A length or playback position: minutes (unpadded, continuing past 59, no hours) and two-digit
// seconds, rounded to the nearest whole second (an exact half to the even one), "1:05". The player's
// times and the details line both use it, so that they agree on the same clip. No text for a
// negative or non-finite number.
[[nodiscard]] std::optional<QString> lengthText(double seconds, const QLocale& locale);

// The clip detail view's one-line summary, e.g. "1920 × 1080 · 29.97 fps · 12:05 · sound":
// the natural size truncated to whole pixels, the nominal frame rate with at most two fraction
// digits in `locale`, the length as minutes (past 59, no hours) and two-digit seconds, and
// "sound" (translated) when the movie has a sound track.
// No text when a value cannot be shown: a width, height, rate or length that is not a finite
// number, a size beyond 64-bit integers, or a negative length.
[[nodiscard]] std::optional<QString> detailsText(double width, double height, float nominalFrameRate,
                                                 double durationSeconds, const QLocale& locale,
                                                 bool sound = false);

// "sound", translated: the mark of a clip with a sound track.
[[nodiscard]] QString soundText();

}  // namespace velvane::recordings
