/*
 * Pins the texts shown for a clip's size, date and playing time to exact strings, then copies real
 * files to check saving a copy. The text tests pass the locale in explicitly, so the machine's own
 * language does not change their results. The copy tests share a fixture that writes and reads
 * small files in a temporary folder, and they look at the files on disk afterwards as well as at
 * the returned value.
 */
#include <QDateTime>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "ui/library/clip_controller.h"
#include "recordings/media/details_text.h"
#include "ui/library/clip_text.h"

namespace velvane::recordings {
namespace {

struct SizeCase {
    qint64 bytes;
    const char* locale;
    const char* expected;
};

TEST(SizeText, DecimalFileUnits) {
    // Units step by 1000, and the precision grows with the unit: 532'400 gives whole kilobytes,
    // 12'345'678 gives one decimal (12.3 MB) and 1'250'000'000 gives two (1.25 GB).
    const SizeCase cases[] = {
        {0, "en_US", "Zero KB"},
        {1, "en_US", "1 byte"},
        {999, "en_US", "999 bytes"},
        {1'000, "en_US", "1 KB"},
        {532'400, "en_US", "532 KB"},
        {999'499, "en_US", "999 KB"},
        {999'500, "en_US", "1 MB"},  // rounds up into the next unit
        {12'345'678, "en_US", "12.3 MB"},
        {12'000'000, "en_US", "12 MB"},  // no ".0"
        {1'250'000'000, "en_US", "1.25 GB"},
        {4'000'000'000'000, "en_US", "4 TB"},
        {12'345'678, "de_DE", "12,3 MB"},
        {1'234'567, "fr_FR", "1,2 MB"},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(sizeText(c.bytes, QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.expected))
            << c.bytes << " bytes in " << c.locale;
    }
}

TEST(DateText, AbbreviatedDateWithoutWeekdayAndShortTime) {
    EXPECT_EQ(abbreviatedDateFormat(QLocale(QStringLiteral("en_US"))), QStringLiteral("MMM d, yyyy"));
    EXPECT_EQ(abbreviatedDateFormat(QLocale(QStringLiteral("de_DE"))), QStringLiteral("d. MMM yyyy"));
    EXPECT_EQ(abbreviatedDateFormat(QLocale(QStringLiteral("hu_HU"))), QStringLiteral("yyyy. MMM d."));
    EXPECT_EQ(abbreviatedDateFormat(QLocale(QStringLiteral("ja_JP"))), QStringLiteral("yyyy年M月d日"));

    // Built without a time zone, so this is 15:04 local time wherever the test runs.
    const QDateTime local(QDate(2024, 12, 16), QTime(15, 4));
    EXPECT_EQ(dateText(local, QLocale(QStringLiteral("en_US"))), QStringLiteral("Dec 16, 2024, 3:04 PM"));
    EXPECT_EQ(dateText(local, QLocale(QStringLiteral("de_DE"))), QStringLiteral("16. Dez. 2024, 15:04"));
    // Hours and minutes only, also where the short format has seconds.
    EXPECT_EQ(shortTimeFormat(QLocale::c()), QStringLiteral("HH:mm"));
    EXPECT_EQ(dateText(local, QLocale::c()), QStringLiteral("16 Dec 2024, 15:04"));
    EXPECT_EQ(shortTimeFormat(QLocale(QStringLiteral("en_US"))), QStringLiteral("h:mm AP"));
    EXPECT_EQ(shortTimeFormat(QLocale(QStringLiteral("fi_FI"))), QStringLiteral("H.mm"));
    // Shown in local time, whatever zone the date comes in.
    EXPECT_EQ(dateText(local.toUTC(), QLocale(QStringLiteral("en_US"))), QStringLiteral("Dec 16, 2024, 3:04 PM"));
}

TEST(PlaybackTimeText, MinutesPastTheHourAndTwoDigitSeconds) {
    const QLocale english(QStringLiteral("en_US"));
    EXPECT_EQ(playbackTimeText(0, english), QStringLiteral("0:00"));
    // Seconds are rounded to the nearest whole one, not cut off: 4.99 reads as 5, and 4.49 below
    // as 4.
    EXPECT_EQ(playbackTimeText(4.99, english), QStringLiteral("0:05"));
    EXPECT_EQ(playbackTimeText(4.49, english), QStringLiteral("0:04"));
    // Rounding comes before the split into minutes and seconds; the other way round this would
    // read 0:60.
    EXPECT_EQ(playbackTimeText(59.7, english), QStringLiteral("1:00"));
    EXPECT_EQ(playbackTimeText(65, english), QStringLiteral("1:05"));
    // 4530 seconds stay 75 minutes and 30 seconds, with no field for hours.
    EXPECT_EQ(playbackTimeText(75 * 60 + 30, english), QStringLiteral("75:30"));
    EXPECT_EQ(playbackTimeText(-3, english), QStringLiteral("0:00"));
    EXPECT_EQ(playbackTimeText(std::numeric_limits<double>::quiet_NaN(), english), QStringLiteral("0:00"));
}

// The player's total time and the details line round the same length the same way.
TEST(PlaybackTimeText, AgreesWithTheDetailsLine) {
    const QLocale english(QStringLiteral("en_US"));
    // The halves matter most here: 2.5 becomes 3 when halves go up but 2 when they go to the even
    // number, so two different roundings would disagree.
    for (const double seconds : {0.0, 0.49, 0.5, 1.5, 2.5, 3.92, 59.5, 65.2, 4530.0}) {
        const auto details = detailsText(1920, 1080, 30.0F, seconds, english);
        // Fatal, because the next check dereferences the optional.
        ASSERT_TRUE(details.has_value()) << seconds;
        EXPECT_TRUE(details->endsWith(QStringLiteral(" · ") + playbackTimeText(seconds, english)))
            << seconds << " s: " << details->toStdString();
    }
}

// GoogleTest builds a new instance for each test, so each starts with an empty folder, and dir_
// deletes it with its contents afterwards.
class SaveCopyTest : public ::testing::Test {
protected:
    // The file is closed, and so flushed, when the QFile goes out of scope; callers can read the
    // path as soon as they have it.
    QString write(const QString& name, const QByteArray& contents) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        return path;
    }
    // A file that cannot be opened gives a marker text, so it cannot be mistaken for an empty
    // file.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir dir_;
};

TEST_F(SaveCopyTest, CopiesAndLeavesTheOriginalInPlace) {
    const QByteArray movie(3 << 20, 'm');  // more than one chunk
    const QString original = write(QStringLiteral("A.mov"), movie);
    const QString copy = dir_.filePath(QStringLiteral("copy.mov"));
    ASSERT_TRUE(saveCopy(original, copy));
    EXPECT_EQ(read(copy), movie);
    EXPECT_EQ(read(original), movie);
}

TEST_F(SaveCopyTest, ReplacesAnExistingFileWhole) {
    const QString original = write(QStringLiteral("A.mov"), "new movie");
    // The old contents are 24 bytes and the new ones 9: overwriting without truncating would leave
    // 15 old bytes at the end.
    const QString existing = write(QStringLiteral("existing.mov"), "an older and longer file");
    ASSERT_TRUE(saveCopy(original, existing));
    EXPECT_EQ(read(existing), QByteArray("new movie"));
}

TEST_F(SaveCopyTest, RefusesWhatWouldLoseOrAlterTheOriginal) {
    const QString original = write(QStringLiteral("A.mov"), "movie");
    EXPECT_FALSE(saveCopy(original, original));
    // The same file spelled differently, which a plain comparison of the two path strings would
    // miss.
    EXPECT_FALSE(saveCopy(original, dir_.filePath(QStringLiteral("./A.mov"))));
    EXPECT_FALSE(saveCopy(dir_.filePath(QStringLiteral("missing.mov")), dir_.filePath(QStringLiteral("copy.mov"))));
    EXPECT_FALSE(saveCopy(original, dir_.filePath(QStringLiteral("no/such/folder/copy.mov"))));
    EXPECT_EQ(read(original), QByteArray("movie"));
    // The refused copy from a missing source must not leave an empty destination behind.
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("copy.mov"))));
}

}  // namespace
}  // namespace velvane::recordings
