// The clip view's movie player on GStreamer, playing real movies made for the test: the first
// picture and the length while paused, pictures that change while it plays, a position that moves
// and stops with a pause, seeking, the end, a turned movie, no picture surface at all, and files
// that cannot be played, each of which ends in a failure within a bound and never hangs.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/gst/gst_platform.h"
#include "platform/gst/playback/gst_movie_player.h"
#include "platform/movie/mov_atoms.h"
#include "platform/qt/video_picture.h"
#include "tests/support/test_movie.h"

namespace velvane::platform::gst {
namespace {

// Far longer than a movie of two seconds needs on a loaded machine or under a sanitizer; a wait
// that reaches it fails the test instead of hanging it.
constexpr int kBoundMs = 30000;

// The test movie: 2 s of a moving ball at 30 pictures a second, 320 × 240, with a tone.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kSeconds = 2.0;

// The picture surface the screen would hand over: the clip player's picture item.
class SinkSurface final : public PreviewSurface {
public:
    explicit SinkSurface(qt::VideoPicture* item) : item_(item) {}
    [[nodiscard]] void* nativeItem() const override { return static_cast<QObject*>(item_); }

private:
    qt::VideoPicture* item_;
};

std::vector<char> bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const std::filesystem::path& file, const std::vector<char>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class MoviePlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        initializeGStreamer();
        char pattern[] = "/tmp/velvane-player-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        movie_ = folder_ / "ball.mov";
        ASSERT_TRUE(testsupport::makeTestMovie(
            movie_, {.frames = 60, .width = kWidth, .height = kHeight, .pattern = "ball", .sound = true}));
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

    void SetUp() override {
        QObject::connect(&sink_, &qt::VideoPicture::pictureReceived, [this] {
            const QImage shown = sink_.picture();
            pictures_.push_back(Picture{shown.size(), QCryptographicHash::hash(QByteArrayView(shown.constBits(), shown.sizeInBytes()),
                                                                               QCryptographicHash::Sha1)});
        });
    }

    // A player of `file`, its pictures to this test's sink unless `withPicture` is false; every event
    // it reports is kept in events_.
    std::unique_ptr<MoviePlayer> open(const std::filesystem::path& file, bool withPicture = true) {
        const SinkSurface surface(&sink_);
        return makeMoviePlayer(file, withPicture ? &surface : nullptr,
                               [this](PlaybackEvent event) { events_.push_back(event); });
    }

    // Runs this thread's events until `done`, at most `boundMs`; whether it is done. `each` runs on
    // every turn (to sample the position).
    bool runUntil(const std::function<bool()>& done, int boundMs = kBoundMs, const std::function<void()>& each = {}) {
        const gint64 end = g_get_monotonic_time() + static_cast<gint64>(boundMs) * 1000;
        while (!done() && g_get_monotonic_time() < end) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            if (each) each();
        }
        return done();
    }
    // Runs this thread's events for `ms`, for what must not happen in that time.
    void runFor(int ms) { runUntil([] { return false; }, ms); }

    [[nodiscard]] std::size_t count(PlaybackEvent event) const {
        return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
    }
    bool awaitReady(std::size_t readies = 1) {
        return runUntil([&] { return count(PlaybackEvent::ready) >= readies || count(PlaybackEvent::failed) > 0; }) &&
               count(PlaybackEvent::ready) >= readies;
    }

    struct Picture {
        QSize size;
        QByteArray digest;  // of its pixels
    };

    static inline std::filesystem::path folder_;
    static inline std::filesystem::path movie_;
    qt::VideoPicture sink_;
    std::vector<Picture> pictures_;
    std::vector<PlaybackEvent> events_;
};

TEST_F(MoviePlayerTest, PlaysFromTheFirstPictureToTheEndWhosePositionMovesAndStopsWithAPause) {
    const auto player = open(movie_);
    ASSERT_TRUE(awaitReady()) << "no first picture";
    // Paused on its first picture, with the length known.
    ASSERT_TRUE(player->duration());
    EXPECT_NEAR(*player->duration(), kSeconds, 0.1);
    ASSERT_TRUE(player->position());
    EXPECT_LT(*player->position(), 0.05);
    ASSERT_FALSE(pictures_.empty()) << "the first picture is shown while paused";
    EXPECT_EQ(pictures_.front().size, QSize(kWidth, kHeight));
    EXPECT_EQ(player->pictureTurn(), 0);
    EXPECT_EQ(count(PlaybackEvent::failed), 0u);

    // Playing: the position grows and the pictures change.
    std::vector<double> positions;
    const auto sample = [&] {
        if (const auto position = player->position()) positions.push_back(*position);
    };
    player->setPlaying(true);
    ASSERT_TRUE(runUntil([&] { return !positions.empty() && positions.back() >= 0.8; }, kBoundMs, sample));
    player->setPlaying(false);
    runFor(200);  // the pause reaches the pipeline
    const std::optional<double> paused = player->position();
    const std::size_t picturesWhenPaused = pictures_.size();
    runFor(400);
    ASSERT_TRUE(paused);
    ASSERT_TRUE(player->position());
    EXPECT_NEAR(*player->position(), *paused, 0.001) << "the position stands still while paused";
    EXPECT_EQ(pictures_.size(), picturesWhenPaused) << "no picture comes while paused";
    EXPECT_EQ(count(PlaybackEvent::ended), 0u);

    // On to the end.
    player->setPlaying(true);
    ASSERT_TRUE(runUntil([&] { return count(PlaybackEvent::ended) > 0; }, kBoundMs, sample)) << "no end";
    EXPECT_EQ(count(PlaybackEvent::ended), 1u);
    EXPECT_EQ(count(PlaybackEvent::failed), 0u);
    ASSERT_GE(positions.size(), 3u);
    for (std::size_t i = 1; i < positions.size(); ++i) EXPECT_GE(positions[i] + 0.001, positions[i - 1]) << "at " << i;
    EXPECT_GE(positions.back(), kSeconds - 0.3);
    std::set<QByteArray> distinct;
    for (const Picture& picture : pictures_) {
        EXPECT_EQ(picture.size, QSize(kWidth, kHeight));
        distinct.insert(picture.digest);
    }
    EXPECT_GE(distinct.size(), 10u) << "the ball moves: the pictures differ";

    // At the end the player rests there, paused.
    const std::optional<double> end = player->position();
    runFor(300);
    ASSERT_TRUE(end);
    ASSERT_TRUE(player->position());
    EXPECT_NEAR(*player->position(), *end, 0.001);
    EXPECT_EQ(count(PlaybackEvent::ended), 1u);
}

TEST_F(MoviePlayerTest, SeeksWhilePausedToThePictureAskedFor) {
    const auto player = open(movie_);
    ASSERT_TRUE(awaitReady());
    ASSERT_FALSE(pictures_.empty());
    const QByteArray first = pictures_.back().digest;

    ASSERT_TRUE(player->seek(1.0));
    ASSERT_TRUE(awaitReady(2)) << "the seek did not finish";
    ASSERT_TRUE(player->position());
    EXPECT_NEAR(*player->position(), 1.0, 0.05);
    EXPECT_NE(pictures_.back().digest, first) << "the picture at 1 s is shown";

    // Before the start is the start; what is not a time is refused.
    ASSERT_TRUE(player->seek(-3));
    ASSERT_TRUE(awaitReady(3));
    ASSERT_TRUE(player->position());
    EXPECT_LT(*player->position(), 0.05);
    EXPECT_EQ(pictures_.back().digest, first);
    EXPECT_FALSE(player->seek(std::nan("")));
    EXPECT_FALSE(player->seek(INFINITY));
    EXPECT_EQ(count(PlaybackEvent::failed), 0u);
}

TEST_F(MoviePlayerTest, PicturesKeepTheirShapeWithinTheSizeLimit) {
    const auto player = open(movie_);
    player->limitPictureSize(160, 90);
    ASSERT_TRUE(awaitReady());
    ASSERT_FALSE(pictures_.empty());
    EXPECT_EQ(pictures_.back().size, QSize(120, 90));

    // Lifting the limit gives the movie's own size from the next picture on.
    player->limitPictureSize(0, 0);
    ASSERT_TRUE(player->seek(0.5));
    ASSERT_TRUE(awaitReady(2));
    EXPECT_EQ(pictures_.back().size, QSize(kWidth, kHeight));
}

TEST_F(MoviePlayerTest, ATurnedMovieSaysHowToShowItUpright) {
    std::vector<char> bytes = bytesOf(movie_);
    const std::span<std::uint8_t> all(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    const auto moov = mov::findAtom(all, mov::fourcc("moov"));
    ASSERT_TRUE(moov);
    ASSERT_TRUE(mov::setVideoRotation(mov::wholeOf(all, *moov), 90));
    const auto turned = folder_ / "turned.mov";
    write(turned, bytes);

    const auto player = open(turned);
    ASSERT_TRUE(awaitReady());
    EXPECT_EQ(player->pictureTurn(), 90);
}

TEST_F(MoviePlayerTest, WithoutAPictureSurfaceTheMovieStillPlaysToItsEnd) {
    const auto player = open(movie_, false);
    ASSERT_TRUE(awaitReady());
    ASSERT_TRUE(player->duration());
    EXPECT_NEAR(*player->duration(), kSeconds, 0.1);
    player->setPlaying(true);
    ASSERT_TRUE(runUntil([&] { return count(PlaybackEvent::ended) > 0; }));
    ASSERT_TRUE(player->position());
    EXPECT_GE(*player->position(), kSeconds - 0.3) << "the clock ran without pictures";
    EXPECT_TRUE(pictures_.empty());
}

TEST_F(MoviePlayerTest, APlayerDestroyedWhilePlayingSaysNothingMore) {
    auto player = open(movie_);
    ASSERT_TRUE(awaitReady());
    player->setPlaying(true);
    ASSERT_TRUE(runUntil([&] { return pictures_.size() >= 5; }));
    player.reset();
    const std::size_t events = events_.size();
    const std::size_t pictures = pictures_.size();
    runFor(500);
    EXPECT_EQ(events_.size(), events);
    EXPECT_EQ(pictures_.size(), pictures) << "no picture reaches the surface after the player";
}

// Files that cannot be played: each ends in one failure, with no picture and no ready, and the
// player refuses what is asked of it afterwards.
struct DamagedFile {
    const char* name;
    // Writes the file to play at the path given (or leaves nothing there).
    std::function<void(const std::filesystem::path& movie, const std::filesystem::path& file)> make;
};

class UnplayableFileTest : public MoviePlayerTest, public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(UnplayableFileTest, FailsOnceWithinTheBound) {
    const auto file = folder_ / (std::string(GetParam().name) + ".mov");
    GetParam().make(movie_, file);
    const auto player = open(file);
    ASSERT_TRUE(runUntil([&] { return !events_.empty(); })) << "neither failed nor played";
    runFor(300);  // nothing else follows
    EXPECT_EQ(events_, std::vector<PlaybackEvent>{PlaybackEvent::failed});
    EXPECT_TRUE(pictures_.empty());
    EXPECT_FALSE(player->seek(0.5));
    player->setPlaying(true);
    runFor(300);
    EXPECT_EQ(events_, std::vector<PlaybackEvent>{PlaybackEvent::failed}) << "a failed player stays failed";
    EXPECT_TRUE(pictures_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnplayableFileTest,
    ::testing::Values(
        DamagedFile{"Missing", [](const std::filesystem::path&, const std::filesystem::path&) {}},
        DamagedFile{"Empty", [](const std::filesystem::path&, const std::filesystem::path& file) { write(file, {}); }},
        DamagedFile{"NotAMovie",
                    [](const std::filesystem::path&, const std::filesystem::path& file) {
                        std::vector<char> noise(64 * 1024);
                        unsigned state = 12345;
                        for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
                        write(file, noise);
                    }},
        // The index is written at the end: the first half of a movie has none.
        DamagedFile{"CutShort",
                    [](const std::filesystem::path& movie, const std::filesystem::path& file) {
                        std::vector<char> bytes = bytesOf(movie);
                        bytes.resize(bytes.size() / 2);
                        write(file, bytes);
                    }},
        // The index names more data than the file holds.
        DamagedFile{"IndexPastTheEnd",
                    [](const std::filesystem::path& movie, const std::filesystem::path& file) {
                        std::vector<char> bytes = bytesOf(movie);
                        const std::span<std::uint8_t> all(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
                        const auto moov = mov::findAtom(all, mov::fourcc("moov"));
                        const auto mdat = mov::findAtom(all, mov::fourcc("mdat"));
                        if (!moov || !mdat) return;
                        // The movie's header alone, without the pictures its index points at.
                        std::vector<char> header(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(mdat->offset));
                        header.insert(header.end(), bytes.begin() + static_cast<std::ptrdiff_t>(moov->offset),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(moov->offset + moov->size));
                        write(file, header);
                    }}),
    [](const ::testing::TestParamInfo<DamagedFile>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velvane::platform::gst
