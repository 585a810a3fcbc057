#include "recordings/media/video_details.h"
#include "recordings/media/clip_media.h"

#include "platform/gst/gst_ref.h"

#include <sys/stat.h>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace velvane::recordings {
namespace {

namespace fs = std::filesystem;

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

using platform::gst::BusRef;
using platform::gst::ElementRef;
using platform::gst::ErrorRef;
using platform::gst::MessageRef;

// Runs a gst-launch style pipeline until it has written everything; false on any error.
bool runPipeline(const std::string& description) {
    GError* raw = nullptr;
    // gst_parse_launch returns a floating reference, which has to be sunk. The error, the bus and
    // the message are handed over with full ownership and are adopted instead.
    const ElementRef pipeline = ElementRef::sink(gst_parse_launch(description.c_str(), &raw));
    const ErrorRef error = ErrorRef::adopt(raw);
    // The error decides, not the pointer: gst_parse_launch may return an element and still set an
    // error for a description it could only partly build.
    if (error) {
        ADD_FAILURE() << description << ": " << error->message;
        return false;
    }
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
    const BusRef bus = BusRef::adopt(gst_element_get_bus(pipeline.get()));
    const auto types = static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
    // The pop returns null when 120 seconds pass without either message, and the final check then
    // reports false just as it does for an error.
    const MessageRef message = MessageRef::adopt(gst_bus_timed_pop_filtered(bus.get(), 120 * GST_SECOND, types));
    // An element has to be back in the NULL state before its last reference goes. This also closes
    // the file that the tests are about to read.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
}

// A small H.264 QuickTime movie: `frames` frames of a test picture at `rate`.
std::string movie(int width, int height, const char* rate, int frames, const fs::path& file) {
    // The frame count ends the stream, and the end of stream is what makes qtmux finish the file.
    // The rate is a fraction in text form, so the length is frames divided by rate: 45 frames at
    // 30000/1001 last 45 × 1001 / 30000 = 1.5015 s.
    return "videotestsrc num-buffers=" + std::to_string(frames) + " pattern=ball ! video/x-raw,format=I420,width=" +
           std::to_string(width) + ",height=" + std::to_string(height) + ",framerate=" + rate +
           " ! x264enc speed-preset=ultrafast ! qtmux ! filesink location=\"" + file.string() + "\"";
}

// Writes a quarter-turn into the (only) track header's transformation matrix, as a phone's
// portrait recording carries it; the picture itself stays as stored.
void rotateQuarterTurn(const fs::path& movieFile) {
    // Opening for both reading and writing keeps the content. Opening for output alone would empty
    // the file.
    std::fstream movie(movieFile, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes(fs::file_size(movieFile), '\0');
    movie.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto tkhd = bytes.find("tkhd");
    ASSERT_NE(tkhd, std::string::npos);
    // The version byte follows the four letters of the type. Version 1 stores the times and the
    // duration in 64 bits, which moves the matrix 12 bytes further: it starts 56 bytes after the
    // "t" of "tkhd" instead of 44.
    const bool longTimes = bytes.at(tkhd + 4) == 1;
    // type, version and flags, times, track id and duration, reserved, layer to volume
    const auto matrix = tkhd + 4 + 4 + (longTimes ? 32 : 20) + 8 + 8;
    // The factors are 16.16 fixed point, so 0x10000 is 1.0; the last entry is 2.30 fixed point,
    // where 0x40000000 is 1.0.
    const std::int32_t rotation[9] = {0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000};
    std::string encoded;
    for (const std::int32_t value : rotation) {
        // The file stores big-endian words. Going through an unsigned value keeps the bit pattern
        // of negative entries, so -0x10000 is written as ff ff 00 00.
        const auto word = static_cast<std::uint32_t>(value);
        for (int shift = 24; shift >= 0; shift -= 8) encoded.push_back(static_cast<char>((word >> shift) & 0xff));
    }
    movie.seekp(static_cast<std::streamoff>(matrix));
    // Exactly 36 bytes are replaced in place, so the file size and the offsets stored in the index
    // stay valid.
    movie.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
    ASSERT_TRUE(movie.good());
}

// The movies are written once for all tests (a few seconds in total: tiny pictures).
class VideoDetailsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "velvane-media-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = new fs::path(pattern);
        gst_init(nullptr, nullptr);
        ASSERT_TRUE(runPipeline(movie(160, 120, "30/1", 84, file("thirty.mov"))));        // 2.8 s
        ASSERT_TRUE(runPipeline(movie(176, 144, "30000/1001", 45, file("ntsc.mov"))));    // 1.5015 s
        ASSERT_TRUE(runPipeline(movie(128, 96, "24000/1001", 48, file("film.mov"))));     // 2.002 s
        ASSERT_TRUE(runPipeline(movie(64, 48, "2/1", 130, file("long.mov"))));            // 65 s
        ASSERT_TRUE(runPipeline(movie(1920, 1080, "30/1", 3, file("full-hd.mov"))));
        ASSERT_TRUE(runPipeline(movie(160, 120, "30/1", 30, file("portrait.mov"))));
        rotateQuarterTurn(file("portrait.mov"));
        // Picture and sound, as a recording with the microphone on.
        ASSERT_TRUE(runPipeline("audiotestsrc num-buffers=20 ! audioconvert ! avenc_aac ! m. "
                                "videotestsrc num-buffers=30 ! video/x-raw,format=I420,width=160,height=120,framerate=30/1 ! "
                                "x264enc speed-preset=ultrafast ! qtmux name=m ! filesink location=\"" +
                                file("with-sound.mov").string() + "\""));
        ASSERT_TRUE(runPipeline("audiotestsrc num-buffers=20 ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! qtmux ! "
                                "filesink location=\"" + file("audio-only.mov").string() + "\""));
        std::ofstream(file("garbage.mov")) << "this is not a movie, only text that claims to be one\n";
        std::ofstream(file("empty.mov")).flush();
        // Interrupted copies: qtmux writes the index at the end, so half a movie has none, and
        // a movie short of its last bytes has only part of it.
        const auto size = fs::file_size(file("thirty.mov"));
        fs::copy_file(file("thirty.mov"), file("truncated.mov"));
        fs::resize_file(file("truncated.mov"), size / 2);
        fs::copy_file(file("thirty.mov"), file("cut-index.mov"));
        fs::resize_file(file("cut-index.mov"), size - 16);
        fs::create_directory(file("folder.mov"));
        ASSERT_EQ(::mkfifo(file("pipe.mov").c_str(), 0600), 0);
    }
    static void TearDownTestSuite() {
        if (folder_ == nullptr) return;
        std::error_code ec;
        fs::remove_all(*folder_, ec);
        delete folder_;
        folder_ = nullptr;
    }

    static fs::path file(const char* name) { return *folder_ / name; }
    static QString path(const char* name) { return QString::fromStdString(file(name).string()); }

    // Waits on the event loop, as the screen would, for the answer of loadDetailsText.
    static std::optional<QString> awaitDetailsText(const QString& moviePath, const QLocale& locale) {
        // The callback writes to these locals by reference. Should the guard timer end the wait
        // first, the context dies together with them, and that is what keeps a late answer from
        // being delivered.
        QObject context;
        QEventLoop loop;
        bool answered = false;
        bool onMainThread = false;
        std::optional<QString> answer;
        loadDetailsText(moviePath, locale, &context, [&](std::optional<QString> text) {
            answered = true;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            answer = std::move(text);
            loop.quit();
        });
        EXPECT_FALSE(answered) << "the answer must come later, from the event loop";
        // The loop is the receiver, so the timer is dropped with it and cannot fire after this
        // function has returned.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);  // a guard against a hang, not a wait
        // quit() has no effect on a loop that is not running yet, so entering it after an early
        // answer would wait for the guard.
        if (!answered) loop.exec();
        EXPECT_TRUE(answered) << moviePath.toStdString();
        EXPECT_TRUE(onMainThread);
        return answer;
    }

    static fs::path* folder_;
};

fs::path* VideoDetailsTest::folder_ = nullptr;

TEST_F(VideoDetailsTest, DetailsLineOfRealMovies) {
    struct Case {
        const char* file;
        const QLocale& locale;
        const char* expected;
    };
    const Case cases[] = {
        {"thirty.mov", kEnglish, "160 × 120 · 30 fps · 0:03"},
        {"ntsc.mov", kEnglish, "176 × 144 · 29.97 fps · 0:02"},  // 1.5015 s rounds up
        {"ntsc.mov", kGerman, "176 × 144 · 29,97 fps · 0:02"},
        {"film.mov", kEnglish, "128 × 96 · 23.98 fps · 0:02"},
        {"long.mov", kEnglish, "64 × 48 · 2 fps · 1:05"},
        {"long.mov", kGerman, "64 × 48 · 2 fps · 1:05"},
        {"full-hd.mov", kEnglish, "1920 × 1080 · 30 fps · 0:00"},  // the stored size, not the coded 1088
        {"portrait.mov", kEnglish, "160 × 120 · 30 fps · 0:01"},   // as stored, not as turned for display
        {"with-sound.mov", kEnglish, "160 × 120 · 30 fps · 0:01 · sound"},
    };
    for (const Case& c : cases) {
        const auto text = awaitDetailsText(path(c.file), c.locale);
        EXPECT_EQ(text.value_or(QStringLiteral("(none)")).toStdString(), c.expected) << c.file;
    }
}

TEST_F(VideoDetailsTest, ValuesAreReadFromTheFirstVideoTrackAndTheMovie) {
    const auto details = discoverVideoDetails(path("ntsc.mov"));

    ASSERT_TRUE(details);
    EXPECT_EQ(details->width, 176);
    EXPECT_EQ(details->height, 144);
    EXPECT_FLOAT_EQ(details->nominalFrameRate, 30000.0f / 1001.0f);
    EXPECT_NEAR(details->durationSeconds, 45 * 1001 / 30000.0, 0.01);
    EXPECT_FALSE(details->sound);
    const auto withSound = discoverVideoDetails(path("with-sound.mov"));
    ASSERT_TRUE(withSound);
    EXPECT_TRUE(withSound->sound);
}

TEST_F(VideoDetailsTest, NoDetailsWithoutAReadableVideoTrack) {
    // The set-up creates each of these except missing.mov, which stands for a path that does not
    // exist.
    for (const char* name : {"audio-only.mov", "garbage.mov", "empty.mov", "truncated.mov", "cut-index.mov", "missing.mov",
                             "folder.mov", "pipe.mov"}) {
        EXPECT_FALSE(awaitDetailsText(path(name), kEnglish)) << name;
    }
}

TEST_F(VideoDetailsTest, NoAnswerOnceTheAskingObjectIsGone) {
    bool answered = false;
    auto context = std::make_unique<QObject>();
    loadVideoDetails(path("thirty.mov"), context.get(), [&](std::optional<VideoDetails>) { answered = true; });
    // No events are processed between the request and this line, so an answer that is queued for
    // this thread cannot have been delivered before the object is gone.
    context.reset();

    // Let the discovery finish and deliver everything it could have delivered.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    QCoreApplication::sendPostedEvents();
    // Deferred deletions are asked for by type because outside a running event loop the general
    // calls leave them queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    EXPECT_FALSE(answered);
}

TEST_F(VideoDetailsTest, TheAnswerMayDestroyTheAskingObject) {
    QEventLoop loop;
    // The QPointer becomes null when the object is deleted, which lets the test confirm below that
    // the deletion took place.
    QPointer<QObject> context = new QObject;
    std::optional<VideoDetails> answer;
    loadVideoDetails(path("film.mov"), context.data(), [&](std::optional<VideoDetails> details) {
        answer = details;
        delete context.data();  // a screen closing itself from the answer
        // Runs after the delete and still reads a capture of this callback, so the callback has to
        // outlive the object it was bound to.
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(context.isNull());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->width, 128);
}


// --- What the list shows: length, sound and a picture ----------------------------------------------

TEST_F(VideoDetailsTest, ListInfoComesFromTheMoviesIndex) {
    const auto silent = readClipInfo(path("long.mov"));
    ASSERT_TRUE(silent);
    EXPECT_NEAR(silent->seconds, 65, 0.01);
    EXPECT_FALSE(silent->sound);
    const auto withSound = readClipInfo(path("with-sound.mov"));
    ASSERT_TRUE(withSound);
    EXPECT_TRUE(withSound->sound);
    EXPECT_NEAR(withSound->seconds, 1, 0.2);
    for (const char* name : {"audio-only.mov", "garbage.mov", "empty.mov", "truncated.mov", "missing.mov", "folder.mov", "pipe.mov"}) {
        EXPECT_FALSE(readClipInfo(path(name))) << name;
    }
}

TEST_F(VideoDetailsTest, ThumbnailIsTheFirstPictureTurnedAndScaled) {
    const QImage plain = makeThumbnail(path("thirty.mov"));
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.size(), QSize(160, 120));
    const QImage wide = makeThumbnail(path("full-hd.mov"));
    EXPECT_EQ(wide.size(), QSize(160, 90)) << "scaled down, its shape kept";
    // The track asks for a quarter turn: the picture stands upright, as the player shows it.
    const QImage portrait = makeThumbnail(path("portrait.mov"));
    EXPECT_EQ(portrait.size(), QSize(120, 160));
    // A ball on black: the picture is not blank.
    bool varies = false;
    for (int y = 0; y < plain.height() && !varies; ++y) {
        for (int x = 0; x < plain.width() && !varies; ++x) varies = plain.pixel(x, y) != plain.pixel(0, 0);
    }
    EXPECT_TRUE(varies);
    for (const char* name : {"audio-only.mov", "garbage.mov", "empty.mov", "truncated.mov", "missing.mov", "folder.mov", "pipe.mov"}) {
        EXPECT_TRUE(makeThumbnail(path(name)).isNull()) << name;
    }
}

// Made once: later asks read the cache, and a cached file is believed only when it is a thumbnail.
TEST_F(VideoDetailsTest, ThumbnailsAndInfoAreMadeOnceAndCheckedWhenRead) {
    const fs::path cache = *folder_ / "cache";
    const fs::path movie = *folder_ / "cached.mov";
    fs::copy_file(file("thirty.mov"), movie);
    const QString moviePath = QString::fromStdString(movie.string());
    const std::string key = *clipCacheKey(movie);

    EXPECT_EQ(cachedThumbnail(moviePath, cache).size(), QSize(160, 120));
    ASSERT_TRUE(fs::exists(thumbnailPath(cache, key)));
    // A picture put in its place is what comes back: the movie is not decoded again.
    QImage marker(16, 12, QImage::Format_RGB32);
    marker.fill(Qt::red);
    ASSERT_TRUE(marker.save(QString::fromStdString(thumbnailPath(cache, key).string()), "png"));
    EXPECT_EQ(cachedThumbnail(moviePath, cache).size(), QSize(16, 12));
    // Something that is no picture, or too large a one, is made again.
    std::ofstream(thumbnailPath(cache, key), std::ios::binary | std::ios::trunc) << "not a picture";
    EXPECT_EQ(cachedThumbnail(moviePath, cache).size(), QSize(160, 120));
    ASSERT_TRUE(QImage(400, 300, QImage::Format_RGB32).save(QString::fromStdString(thumbnailPath(cache, key).string()), "png"));
    EXPECT_EQ(cachedThumbnail(moviePath, cache).size(), QSize(160, 120));

    EXPECT_EQ(cachedClipInfo(moviePath, cache), (ClipInfo{readClipInfo(moviePath)->seconds, false}));
    ASSERT_TRUE(writeCacheFile(infoPath(cache, key), encodeClipInfo({42, true})));
    EXPECT_EQ(cachedClipInfo(moviePath, cache), (ClipInfo{42, true})) << "read from the cache";

    // No picture can be made: noted, and not tried again for the same file.
    const fs::path broken = *folder_ / "broken.mov";
    fs::copy_file(file("garbage.mov"), broken);
    const QString brokenPath = QString::fromStdString(broken.string());
    EXPECT_TRUE(cachedThumbnail(brokenPath, cache).isNull());
    EXPECT_TRUE(fs::exists(noThumbnailPath(cache, *clipCacheKey(broken))));
    EXPECT_FALSE(cachedClipInfo(brokenPath, cache));
    EXPECT_FALSE(fs::exists(infoPath(cache, *clipCacheKey(broken)))) << "no length is remembered for no movie";
}

}  // namespace
}  // namespace velvane::recordings

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The answers are delivered through this application's event loop, and its thread is the one
    // awaitDetailsText compares with.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
