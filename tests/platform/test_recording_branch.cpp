// The recording branch on a live test pipeline: real movie files, checked with ffprobe.

#include <gtest/gtest.h>

#include "platform/movie_file.h"
#include <sys/stat.h>

#include <cmath>
#include <thread>

#include "platform/gst/recording_branch.h"
#include "tests/platform/test_recording_probe.h"
#include "tests/platform/test_recording_session.h"

using namespace velvane::platform::gst;
using velvane::testing::probeMovie;
using velvane::testing::Signal;
using velvane::testing::TestSession;
using namespace std::chrono_literals;

namespace {

// Collects what a branch reports. The callbacks change their field inside signal.notify and the
// waits test it through signal.waitFor, so a new event should take the same route. Nothing resets
// a field, so each recording needs an Events of its own.
struct Events final : RecordingBranch::Listener {
    Signal signal;
    bool firstFrame = false;
    bool complete = false;
    bool lowOnSpace = false;
    std::string failure;

    void branchDidWriteFirstFrame() override { signal.notify([&] { firstFrame = true; }); }
    void branchDidComplete() override { signal.notify([&] { complete = true; }); }
    void branchDidFail(const std::string& message) override { signal.notify([&] { failure = message; }); }
    void branchIsLowOnSpace() override { signal.notify([&] { lowOnSpace = true; }); }

    bool waitFirstFrame() { return signal.waitFor([&] { return firstFrame; }); }
    bool waitComplete() { return signal.waitFor([&] { return complete; }); }
};

class RecordingBranchTest : public velvane::testing::ScratchFolderTest {
protected:
    // The string is the prefix handed to the scratch folder fixture; file() and folder_ used by
    // the tests below come from that base class.
    RecordingBranchTest() : ScratchFolderTest("velvane-branch-") {}

    // Records about `length` and finishes normally; returns the frames the branch wrote.
    std::uint64_t record(TestSession& session, const RecordingFormat& format, const std::filesystem::path& path,
                         std::chrono::milliseconds length, StorageReserve reserve = {}) {
        // Declared before the branch so that it is destroyed after it: the branch is created with
        // this object as its listener.
        Events events;
        auto branch = RecordingBranch::create(format, path, reserve, events);
        if (!branch) {
            ADD_FAILURE() << branch.error().description;
            return 0;
        }
        // An empty result means the branch was attached. The message may dereference it because
        // gtest evaluates the streamed part only when the expectation fails, which is when there
        // is an error to read.
        const auto attached = session.attach(*branch.value());
        EXPECT_FALSE(attached) << attached->description;
        // Waiting here makes `length` count from the first written frame and not from the start of
        // the encoder, so callers can expect about length times frame rate pictures.
        EXPECT_TRUE(events.waitFirstFrame());
        std::this_thread::sleep_for(length);
        // The order matters: finish asks for the end of the movie, the wait lets it be written,
        // and only then is the branch taken out of the pipeline. The frame count is read last,
        // when it can no longer grow.
        branch.value()->finish();
        EXPECT_TRUE(events.waitComplete());
        session.detach(*branch.value());
        EXPECT_EQ(events.failure, "");
        return branch.value()->framesWritten();
    }
};

}  // namespace

// The rate is proportional to width x height x frames per second, anchored at 16000 kbit/s for
// 1920x1080 at 30. 1280x720 at 30 has 4/9 of those pixels, so 7111; 160x120 at 15 would get about
// 74 and is raised to 500.
TEST(RecordingPlan, BitRateScalesWithPixelsPerSecond) {
    EXPECT_EQ(videoBitrateKbps(1920, 1080, 30), 16000u);
    EXPECT_EQ(videoBitrateKbps(1920, 1080, 60), 32000u);
    EXPECT_EQ(videoBitrateKbps(1280, 720, 30), 7111u);
    EXPECT_EQ(videoBitrateKbps(3840, 2160, 30), 64000u);
    EXPECT_EQ(videoBitrateKbps(160, 120, 15), 500u) << "a floor keeps tiny modes watchable";
}

TEST(RecordingPlan, DescribesChainsForGstLaunch) {
    gst_init(nullptr, nullptr);
    // The format reads width, height, rate numerator, rate denominator, sound. The path has a
    // space on purpose, to show that describe quotes it.
    const auto plan = planBranch(RecordingFormat{1920, 1080, 30000, 1001, true}, "/tmp/a b.mov");
    ASSERT_TRUE(plan);
    const std::string video = describe(plan.value().video);
    EXPECT_NE(video.find("capsfilter caps=\"video/x-raw,framerate=30000/1001\""), std::string::npos) << video;
    EXPECT_NE(video.find("! videorate skip-to-first=true !"), std::string::npos) << video;
    EXPECT_NE(describe(plan.value().sink).find("location=\"/tmp/a b.mov\""), std::string::npos);
    EXPECT_EQ(describe(plan.value().muxer), "qtmux fragment-duration=1000");
    EXPECT_FALSE(plan.value().audio.empty());
    // A value with spaces or quotes is put in double quotes and its inner quotes get a backslash,
    // while plain ones such as fragment-duration=1000 stay bare.
    EXPECT_EQ(describe(ElementSpec{"x", {{"q", "say \"hi\""}}}), "x q=\"say \\\"hi\\\"\"");

    // The whole branch parses as a gst-launch pipeline.
    const std::string launch = "videotestsrc num-buffers=1 ! " + video + " ! mux. audiotestsrc num-buffers=1 ! " +
                               describe(plan.value().audio) + " ! mux. " + describe(plan.value().muxer) +
                               " name=mux ! fakesink";
    // gst_parse_launch can return an element and still set an error, so the test judges the error
    // and not the element. ErrorRef takes ownership of it.
    GError* raw = nullptr;
    const ElementRef parsed = ElementRef::sink(gst_parse_launch(launch.c_str(), &raw));
    const ErrorRef error = ErrorRef::adopt(raw);
    EXPECT_FALSE(error) << (error ? error->message : "") << "\n" << launch;
}

TEST(RecordingPlan, ReserveComesFromTheEnvironment) {
    struct Case {
        const char* value;
        std::uint64_t bytes;
    };
    // The number counts units of 2^20 bytes, so "1" gives 1048576. "0" is a valid choice and
    // yields no reserve, while an unset variable, a negative number or trailing letters fall back
    // to 200 units.
    const Case cases[] = {{nullptr, 200ULL << 20}, {"1", 1ULL << 20}, {"0", 0}, {"5000", 5000ULL << 20},
                          {"-3", 200ULL << 20},   {"12x", 200ULL << 20}, {"", 200ULL << 20}};
    for (const Case& c : cases) {
        // The overwrite flag must be 1, since the value from the previous case is still set.
        if (c.value) ::setenv("VELVANE_DISK_RESERVE_MB", c.value, 1);
        else ::unsetenv("VELVANE_DISK_RESERVE_MB");
        EXPECT_EQ(StorageReserve::fromEnvironment().bytes, c.bytes) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv("VELVANE_DISK_RESERVE_MB");
}

TEST_F(RecordingBranchTest, RecordsAMovieWithSoundWhileThePreviewKeepsRunning) {
    TestSession session(640, 480, "30/1", true);
    ASSERT_EQ(session.failure(), "");
    const auto path = file("clip.partial.mov");
    const std::uint64_t frames = record(session, {640, 480, 30, 1, true}, path, 2000ms);
    // The branch leaves every picture in fragments; the movie output then finishes the movie.
    const auto fragments = velvane::platform::movie::inspect(path);
    ASSERT_TRUE(fragments);
    // The branch itself stops at fragments. Its sample count must already equal the frames it
    // reported, so that movie::finish has no picture to add or lose.
    EXPECT_FALSE(fragments->finished);
    EXPECT_EQ(fragments->videoSamples, frames);
    EXPECT_GT(fragments->audioSamples, 0u);
    ASSERT_FALSE(velvane::platform::movie::finish(path));

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask strips the file type bits and leaves the permissions: the owner may read and write,
    // nobody else has access. Checked after movie::finish, so the finished movie must have them
    // too.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto movie = probeMovie(path);
    ASSERT_TRUE(movie.ok) << movie.error;
    const auto video = movie.stream("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->width, 640);
    EXPECT_EQ(video->height, 480);
    EXPECT_EQ(video->frameRate, "30/1");
    EXPECT_EQ(video->averageFrameRate, "30/1");
    EXPECT_EQ(static_cast<std::uint64_t>(video->frames), frames);
    // The tolerance is two frames, about 0.067 s: 60 frames should last 2.0 s give or take that
    // much.
    EXPECT_NEAR(video->duration, static_cast<double>(frames) / 30.0, 2.0 / 30.0);
    // Two seconds at 30 frames per second are 60 pictures; five fewer are allowed for timing.
    EXPECT_GE(frames, 55u);
    EXPECT_EQ(movie.count("audio"), 1);
    EXPECT_EQ(movie.stream("audio")->codec, "aac");
    EXPECT_NEAR(movie.stream("audio")->duration, video->duration, 0.2);

    // Finished movies are ordinary: one header, no fragments.
    const auto summary = velvane::platform::movie::inspect(path);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->finished);
    EXPECT_EQ(summary->videoSamples, frames);

    const std::uint64_t before = session.previewFrames();
    std::this_thread::sleep_for(300ms);
    // About nine pictures are due in 300 ms. Asking for more than three proves that the preview
    // runs without depending on a loaded machine.
    EXPECT_GT(session.previewFrames(), before + 3) << "the preview runs on after the recording";
    EXPECT_TRUE(session.busErrors().empty());
}

TEST_F(RecordingBranchTest, KeepsAnExactFractionalRateWithoutSound) {
    TestSession session(320, 240, "30000/1001", false);
    const auto path = file("ntsc.partial.mov");
    const std::uint64_t frames = record(session, {320, 240, 30000, 1001, false}, path, 1200ms);
    ASSERT_FALSE(velvane::platform::movie::finish(path));
    const auto movie = probeMovie(path);
    ASSERT_TRUE(movie.ok) << movie.error;
    EXPECT_EQ(movie.count("audio"), 0);
    ASSERT_TRUE(movie.stream("video"));
    EXPECT_EQ(movie.stream("video")->frameRate, "30000/1001");
    // The expected length uses the exact fraction: 36 frames last 36 x 1001 / 30000 = 1.2012 s,
    // again within two frames.
    EXPECT_NEAR(movie.stream("video")->duration, static_cast<double>(frames) * 1001.0 / 30000.0, 2.0 / 30.0);
}

TEST_F(RecordingBranchTest, FileInProgressPlaysUpToItsLastFragment) {
    TestSession session(640, 480, "30/1", true);
    Events events;
    const auto path = file("crash.partial.mov");
    // The sixth field is the rotation in degrees, which the checks below expect in the file before
    // and after the branch finishes.
    auto branch = RecordingBranch::create({640, 480, 30, 1, true, 90}, path, {}, events);
    ASSERT_TRUE(branch);
    ASSERT_FALSE(session.attach(*branch.value()));
    ASSERT_TRUE(events.waitFirstFrame());
    // With fragments of 1000 ms, this leaves time for at least one full fragment to reach the
    // disk; the check below asks only for its 30 pictures.
    std::this_thread::sleep_for(2600ms);
    // What a crash would leave: the bytes on disk right now.
    const auto snapshot = file("snapshot.mov");
    // The branch is still writing to the original, so both readers get a copy that cannot change
    // between them.
    std::filesystem::copy_file(path, snapshot);
    const auto summary = velvane::platform::movie::inspect(snapshot);
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->finished);
    EXPECT_TRUE(summary->playable());
    EXPECT_EQ(summary->rotation, 90);
    const auto movie = probeMovie(snapshot, true);
    ASSERT_TRUE(movie.ok) << movie.error;
    ASSERT_TRUE(movie.stream("video"));
    EXPECT_GE(movie.stream("video")->decodedFrames, 30) << "at least the first second";
    ASSERT_TRUE(movie.stream("video")->rotation) << "the first header already carries the rotation";
    // ffprobe may give the same quarter turn as 90 or -90, so only its size is compared.
    EXPECT_EQ(std::abs(*movie.stream("video")->rotation), 90.0);
    EXPECT_EQ(movie.count("audio"), 1);

    branch.value()->finish();
    EXPECT_TRUE(events.waitComplete());
    session.detach(*branch.value());
    // Probed as the branch left it, without movie::finish.
    const auto finished = probeMovie(path);
    ASSERT_TRUE(finished.ok && finished.stream("video") && finished.stream("video")->rotation);
    EXPECT_EQ(std::abs(*finished.stream("video")->rotation), 90.0) << "and so does the final one";
}

TEST_F(RecordingBranchTest, TenRecordingsInARowLeaveThePipelineAsTheyFoundIt) {
    TestSession session(320, 240, "30/1", true);
    // Taken before the first recording and compared after each one, so an element or tee pad left
    // behind shows up in the very take that left it.
    const int children = TestSession::childCount(session.pipeline());
    const int videoPads = TestSession::padCount(session.videoTee());
    const int audioPads = TestSession::padCount(session.audioTee());
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const auto path = file("take" + std::to_string(i) + ".partial.mov");
        // Even takes have sound and odd ones do not, so both shapes of the branch are attached and
        // removed in turn.
        const std::uint64_t frames = record(session, {320, 240, 30, 1, i % 2 == 0}, path, 300ms);
        EXPECT_GE(frames, 8u);
        const auto contents = velvane::platform::movie::inspect(path);
        ASSERT_TRUE(contents);
        EXPECT_TRUE(contents->playable());
        EXPECT_EQ(contents->videoSamples, frames) << "every picture, in its fragments";
        EXPECT_EQ(TestSession::childCount(session.pipeline()), children);
        EXPECT_EQ(TestSession::padCount(session.videoTee()), videoPads);
        EXPECT_EQ(TestSession::padCount(session.audioTee()), audioPads);
    }
    EXPECT_TRUE(session.busErrors().empty());
}

TEST_F(RecordingBranchTest, AStalledWriterCostsPicturesButNeverHoldsUpTheCamera) {
    TestSession session(320, 240, "30/1", false);
    Events events;
    const auto path = file("stall.partial.mov");
    auto branch = RecordingBranch::create({320, 240, 30, 1, false}, path, {}, events);
    ASSERT_TRUE(branch);
    ASSERT_FALSE(session.attach(*branch.value()));
    ASSERT_TRUE(events.waitFirstFrame());
    // Started at the first written frame, so that elapsed can be compared with the length of the
    // movie.
    const auto started = std::chrono::steady_clock::now();

    // Created after attach, because it looks for the writer in the session's pipeline; holding()
    // confirms that the stall took effect before anything is measured.
    velvane::testing::WriterStall stall(session.pipeline());
    ASSERT_TRUE(stall.holding());
    const std::uint64_t before = session.previewFrames();
    std::this_thread::sleep_for(3000ms);
    // Three seconds at 30 frames per second; a camera held up would stop once the branch's queues
    // are full.
    EXPECT_GT(session.previewFrames(), before + 60) << "the camera must keep delivering";
    stall.release();
    std::this_thread::sleep_for(1000ms);  // recording on after the stall

    branch.value()->finish();
    ASSERT_TRUE(events.waitComplete());
    session.detach(*branch.value());
    EXPECT_EQ(events.failure, "");
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto movie = probeMovie(path, true);
    ASSERT_TRUE(movie.ok) << movie.error;
    const auto video = movie.stream("video");
    ASSERT_TRUE(video);
    // The lost stretch is filled with repeated pictures: the movie keeps real time and its frame rate.
    // (Only the last picture's own duration is missing.)
    EXPECT_EQ(video->averageFrameRate, "30/1");
    // Elapsed is about four seconds, three of them stalled. Had the stalled stretch been cut out,
    // the movie would be far outside the half second, which also has to cover the time finish and
    // detach take.
    EXPECT_NEAR(video->duration, elapsed, 0.5);
    EXPECT_EQ(video->decodedFrames, static_cast<long>(branch.value()->framesWritten()));
    EXPECT_TRUE(session.busErrors().empty());
}

namespace {

// Pictures the branch's constant-rate stage repeated and dropped.
std::pair<guint64, guint64> repeatedAndDropped(GstElement* pipeline) {
    // Both stay 0 when the pipeline has no videorate element, so call this while the branch is
    // attached.
    guint64 repeated = 0, dropped = 0;
    // The recursive iterator also reaches elements inside nested bins.
    const auto elements = Ref<GstIterator>::adopt(gst_bin_iterate_recurse(GST_BIN(pipeline)));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements.get(), &item) == GST_ITERATOR_OK) {
        auto* element = static_cast<GstElement*>(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory != nullptr && std::string(GST_OBJECT_NAME(factory)) == "videorate") {
            // g_object_get writes through untyped pointers, so the variables must be guint64 like
            // the properties, and the list must end with null.
            g_object_get(element, "duplicate", &repeated, "drop", &dropped, nullptr);
        }
        // Drops the reference the value holds on the element, which must not be used afterwards.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    return {repeated, dropped};
}

}  // namespace

// A stall of a second and a half: more than the second a disk may take, less than what waits after
// the encoder.
TEST_F(RecordingBranchTest, AWriterStalledForOverASecondLosesNoPicture) {
    // Pictures that fill the bit rate, so that a second of them is as large as a real one.
    TestSession session(640, 480, "30/1", true, "snow");
    Events events;
    const auto path = file("short-stall.partial.mov");
    auto branch = RecordingBranch::create({640, 480, 30, 1, true}, path, {}, events);
    ASSERT_TRUE(branch);
    ASSERT_FALSE(session.attach(*branch.value()));
    ASSERT_TRUE(events.waitFirstFrame());
    std::this_thread::sleep_for(500ms);
    {
        // The stall lasts as long as this block; its destructor lets the writer go on.
        velvane::testing::WriterStall stall(session.pipeline());
        ASSERT_TRUE(stall.holding());
        std::this_thread::sleep_for(1500ms);
    }
    std::this_thread::sleep_for(1000ms);
    // Read before finish and detach, while the branch's videorate is still in the pipeline and the
    // end of the stream cannot affect its counters.
    const auto [repeated, dropped] = repeatedAndDropped(session.pipeline());
    branch.value()->finish();
    ASSERT_TRUE(events.waitComplete());
    session.detach(*branch.value());
    EXPECT_EQ(events.failure, "");
    // videorate fills a gap with repeats, so a picture lost before it would show up here as a
    // count above 0.
    EXPECT_EQ(repeated, 0u) << "a picture was lost while the writer stalled";
    EXPECT_EQ(dropped, 0u);
    const auto movie = probeMovie(path, true);
    ASSERT_TRUE(movie.ok) << movie.error;
    const auto video = movie.stream("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->decodedFrames, static_cast<long>(branch.value()->framesWritten()));
    EXPECT_TRUE(movie.stream("audio"));
    EXPECT_TRUE(session.busErrors().empty());
}

TEST_F(RecordingBranchTest, WriteFailureIsReportedAndNeverReachesTheSession) {
    TestSession session(320, 240, "30/1", false);
    Events events;
    const auto path = file("full.partial.mov");
    auto branch = RecordingBranch::create({320, 240, 30, 1, false}, path, {}, events);
    ASSERT_TRUE(branch);
    // Every write to the file now fails as on a full disk.
    std::filesystem::remove(path);
    // The swap has to fall between create and attach, so that the writer follows the link when it
    // opens the path. Linux answers writes to /dev/full with "no space left on device".
    std::filesystem::create_symlink("/dev/full", path);
    ASSERT_FALSE(session.attach(*branch.value()));
    ASSERT_TRUE(events.signal.waitFor([&] { return !events.failure.empty(); }));
    const std::uint64_t before = session.previewFrames();
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(session.previewFrames(), before + 3);
    // No waitComplete here: after a failure the test requires only that the branch can be finished
    // and detached without an error on the session's bus.
    branch.value()->finish();
    session.detach(*branch.value());
    EXPECT_TRUE(session.busErrors().empty()) << session.busErrors().front();
    std::this_thread::sleep_for(200ms);
    EXPECT_GT(session.previewFrames(), before + 6);
}

TEST_F(RecordingBranchTest, ReportsLowSpaceOnceItsReserveIsReached) {
    TestSession session(320, 240, "30/1", false);
    Events events;
    const auto path = file("reserve.partial.mov");
    const auto free = availableBytes(folder_);
    ASSERT_TRUE(free);
    // The reserve is 2^40 bytes more than what is free now, so the space is already below it when
    // recording starts, even if other programs free some meanwhile.
    auto branch = RecordingBranch::create({320, 240, 30, 1, false}, path, StorageReserve{*free + (1ULL << 40), 500ms}, events);
    ASSERT_TRUE(branch);
    ASSERT_FALSE(session.attach(*branch.value()));
    ASSERT_TRUE(events.signal.waitFor([&] { return events.lowOnSpace; }));
    // Low space is a report and not a stop: the recording is still ended by finish, completes as
    // usual and leaves a playable file.
    branch.value()->finish();
    ASSERT_TRUE(events.waitComplete());
    session.detach(*branch.value());
    const auto summary = velvane::platform::movie::inspect(path);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->playable());
}
