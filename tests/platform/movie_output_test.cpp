// The GStreamer movie-file output against a live test pipeline that stands in for a session:
// start and finish events, rotation, the storage reserve, write failures and session stops.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <thread>

#include "platform/gst/recording/gst_movie_output.h"
#include "platform/movie/movie_file.h"
#include "tests/platform/recording_probe.h"
#include "tests/platform/recording_session.h"

using namespace velvane::platform;
using namespace velvane::platform::gst;
using velvane::testing::probeMovie;
using velvane::testing::Signal;
using velvane::testing::TestSession;
using namespace std::chrono_literals;

namespace {

// The test pipeline seen through the session's tap.
class FakeTap final : public SessionTap {
public:
    // Tests made without sound pass audio as false, and audioTee then answers null whatever the
    // session holds. The tap keeps a reference to the session, so the session must be declared
    // first and outlive it.
    FakeTap(TestSession& session, int width, int height, MediaTime frameDuration, bool audio)
        : session_(session), stream_{width, height, frameDuration, true}, audio_(audio) {}
    [[nodiscard]] GstElement* videoTee() const override { return session_.videoTee(); }
    [[nodiscard]] GstElement* audioTee() const override { return audio_ ? session_.audioTee() : nullptr; }
    [[nodiscard]] std::optional<VideoStreamInfo> videoStream() const override { return stream_; }
    [[nodiscard]] bool isRunning() const override { return running; }
    [[nodiscard]] std::optional<std::string> interruption() const override { return why; }
    // Attaching and detaching go straight to the live test pipeline, so the output's recording
    // branch really runs there. Only the running state and the interruption text are made up.
    OptionalError attachBranch(GstElement* bin, const std::vector<GstPad*>& entrances) override {
        return session_.attach(bin, entrances);
    }
    void detachBranch(GstElement* bin) override { session_.detach(bin); }
    // Tests set this and `why` by hand to play a session that failed. Neither touches the
    // pipeline, which goes on delivering pictures and sound.
    bool running = true;
    std::optional<std::string> why;

private:
    TestSession& session_;
    VideoStreamInfo stream_;
    bool audio_;
};

struct Delegate final : RecordingDelegate {
    // The counts, paths, error and list of parts change only inside signal.notify, and the tests
    // wait for them through the same signal. `named` is the exception and is atomic instead.
    Signal signal;
    int starts = 0;
    int finishes = 0;
    std::filesystem::path startedFile;
    std::filesystem::path finishedFile;
    OptionalError error;

    void didStartRecording(const std::filesystem::path& file) override {
        // The path is set in the same call as the count, so a test that has waited for the count
        // can go on to read the path.
        signal.notify([&] {
            ++starts;
            startedFile = file;
        });
    }
    void didFinishRecording(const std::filesystem::path& file, OptionalError e) override {
        signal.notify([&] {
            ++finishes;
            finishedFile = file;
            error = std::move(e);
        });
    }
    std::filesystem::path fileForNextPart(const std::filesystem::path& previous) override {
        // The counter goes up before it is used, so the first name handed out is part1, and that
        // is the second file of the recording. The first file keeps the path given to
        // startRecording.
        return previous.parent_path() / ("part" + std::to_string(++named) + ".partial.mov");
    }
    void didFinishPart(const std::filesystem::path& file, OptionalError e) override {
        signal.notify([&] { parts.emplace_back(file, std::move(e)); });
    }
    std::atomic<int> named{0};
    std::vector<std::pair<std::filesystem::path, OptionalError>> parts;

    // False means the start event did not come in the signal's default time, so callers assert on
    // the result before they read the other fields.
    bool waitStart() { return signal.waitFor([&] { return starts > 0; }); }
    bool waitFinish() { return signal.waitFor([&] { return finishes > 0; }); }
};

class MovieOutputTest : public velvane::testing::ScratchFolderTest {
protected:
    MovieOutputTest() : ScratchFolderTest("velvane-output-") {}
};

// Length of one picture as the tap reports it. It has to agree with the "30/1" rate given to each
// TestSession, which is the same figure turned over.
constexpr MediaTime k30fps{1, 30};

// The output in a running test pipeline of 320 × 240 at 30 a second, as a session holds it: added
// when made, removed when it goes. `outputArguments` are the output's own (its storage reserve and
// bounds).
struct OutputInSession {
    // The usual setup, with no bytes of storage held back, so the reserve does not end the
    // recording. A lone bool also matches the template below with an empty pack, but overload
    // resolution prefers this non-template constructor; passing the reserve on selects the
    // template.
    explicit OutputInSession(bool sound) : OutputInSession(sound, StorageReserve{0, 500ms}) {}
    template <class... Arguments>
    OutputInSession(bool sound, Arguments&&... outputArguments)
        : session(320, 240, "30/1", sound), tap(session, 320, 240, k30fps, sound),
          output(std::forward<Arguments>(outputArguments)...) {
        // The members are complete by the time the body runs, so the output is given a tap that
        // already points at a built session.
        output.sessionDidAddOutput(tap);
    }
    // The destructor body runs before any member is destroyed, so the output leaves while tap and
    // session still exist. This also holds when a failed ASSERT returns early from a test.
    ~OutputInSession() { output.sessionDidRemoveOutput(tap); }
    // A copied tap would still refer to the session of the original, so copying is ruled out.
    OutputInSession(const OutputInSession&) = delete;
    OutputInSession& operator=(const OutputInSession&) = delete;

    // The order of these three matters: the tap is built from the session, and destruction runs
    // backwards, taking the output first and the session last.
    TestSession session;
    FakeTap tap;
    GstMovieFileOutput output;
};

// A recording into `path` asked of `output`; the delegate that hears how it goes.
std::shared_ptr<Delegate> record(GstMovieFileOutput& output, const std::filesystem::path& path) {
    // The caller gets the delegate back without waiting for any event, so it has to wait for the
    // start or finish itself.
    auto delegate = std::make_shared<Delegate>();
    output.startRecording(path, delegate);
    return delegate;
}

}  // namespace

// Built by hand instead of with OutputInSession, because the first check needs an output that has
// not yet been added to a session.
TEST_F(MovieOutputTest, RecordsAndWritesTheRotationIntoTheMovie) {
    TestSession session(640, 480, "30/1", true);
    FakeTap tap(session, 640, 480, k30fps, true);
    GstMovieFileOutput output(StorageReserve{0, 500ms});
    EXPECT_FALSE(output.connection(MediaType::video)) << "no connection outside a session";
    output.sessionDidAddOutput(tap);

    const ConnectionRef connection = output.connection(MediaType::video);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->isEnabled());
    EXPECT_TRUE(connection->isVideoRotationAngleSupported(90));
    EXPECT_FALSE(connection->isVideoRotationAngleSupported(45));
    // The angle is set before the recording starts and is looked for in the finished file below.
    // The picture itself must stay 640 by 480, so the turn may only be stored as rotation data.
    connection->setVideoRotationAngle(90);
    EXPECT_TRUE(output.connection(MediaType::audio));

    auto delegate = std::make_shared<Delegate>();
    const auto path = file("A.partial.mov");
    // Taken before the request, and the matching reading is taken just before the stop, so the
    // span covers any delay before the start event and can serve as an upper bound for the movie.
    const auto requested = std::chrono::steady_clock::now();
    output.startRecording(path, delegate);
    ASSERT_TRUE(delegate->waitStart());
    EXPECT_EQ(delegate->startedFile, path);
    EXPECT_TRUE(output.isRecording());
    std::this_thread::sleep_for(2000ms);
    const std::chrono::duration<double> requestToStop = std::chrono::steady_clock::now() - requested;
    output.stopRecording();
    output.stopRecording();  // a second stop changes nothing
    ASSERT_TRUE(delegate->waitFinish());
    EXPECT_FALSE(output.isRecording());
    EXPECT_EQ(delegate->finishedFile, path);
    // The streamed text is evaluated only when the expectation fails, which is when an error is
    // present, so reading through `error` here is fine on success. The same pattern recurs in
    // later tests.
    EXPECT_FALSE(delegate->error) << delegate->error->description;
    EXPECT_EQ(delegate->starts, 1);

    const auto movie = probeMovie(path);
    ASSERT_TRUE(movie.ok) << movie.error;
    const auto video = movie.stream("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->width, 640) << "the stored picture stays the sensor's";
    EXPECT_EQ(video->height, 480);
    ASSERT_TRUE(video->rotation);
    // Either sign is accepted, so a file that reports the quarter turn as -90 passes as well as
    // one that reports 90.
    EXPECT_EQ(std::abs(*video->rotation), 90.0);
    // From the start event to the stop, and never more than was asked for (the start event can
    // come late when the encoder is slow to get going).
    EXPECT_GE(video->duration, 1.5);
    // If the start event took 0.3 s, request to stop is about 2.3 s and the movie may last up to
    // 2.4 s. The lower bound leaves half a second of slack under the 2 s sleep.
    EXPECT_LE(video->duration, requestToStop.count() + 0.1);
    EXPECT_EQ(movie.count("audio"), 1);
    EXPECT_TRUE(session.busErrors().empty());
    output.sessionDidRemoveOutput(tap);
}

TEST_F(MovieOutputTest, TenRecordingsInARowEachComplete) {
    OutputInSession rig(false);
    // Counted with the output already added but nothing recording. Each round must come back to
    // this number, which shows that a finished recording leaves none of its elements in the
    // pipeline.
    const int children = TestSession::childCount(rig.session.pipeline());
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const auto path = file(std::to_string(i) + ".partial.mov");
        const auto delegate = record(rig.output, path);
        ASSERT_TRUE(delegate->waitStart());
        // About seven pictures at 30 a second, so each movie is very short and the next start
        // follows closely on the last finish.
        std::this_thread::sleep_for(250ms);
        rig.output.stopRecording();
        ASSERT_TRUE(delegate->waitFinish());
        EXPECT_FALSE(delegate->error);
        const auto summary = movie::inspect(path);
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->playable());
        EXPECT_TRUE(summary->finished) << "finished as an ordinary movie";
        EXPECT_EQ(TestSession::childCount(rig.session.pipeline()), children);
    }
}

TEST_F(MovieOutputTest, ARecordingInPartsDeliversEachPartFinishedAndEndsWithTheLast) {
    OutputInSession rig(true);
    rig.output.setPartDuration(1s);
    const auto path = file("parts.partial.mov");
    const auto delegate = record(rig.output, path);
    ASSERT_TRUE(delegate->waitStart());
    // Two finished parts mean that a third file is already due, so the stop lands in a recording
    // that has changed files at least twice.
    ASSERT_TRUE(delegate->signal.waitFor([&] { return delegate->parts.size() >= 2; }));
    rig.output.stopRecording();
    ASSERT_TRUE(delegate->waitFinish());
    EXPECT_FALSE(delegate->error) << delegate->error->description;

    std::vector<std::filesystem::path> files;
    // The list holds only the parts closed along the way. The last one is reported by the finish
    // event instead, and is added to `files` further down.
    for (const auto& [part, error] : delegate->parts) {
        EXPECT_FALSE(error) << part << ": " << error->description;
        files.push_back(part);
    }
    EXPECT_EQ(files.front(), path);
    // With two parts in the list, the original path and part1, the last file must be part2. The
    // size is therefore taken before finishedFile is added.
    EXPECT_EQ(delegate->finishedFile, path.parent_path() / ("part" + std::to_string(files.size()) + ".partial.mov"))
        << "the finish event names the part written last";
    files.push_back(delegate->finishedFile);
    for (const auto& part : files) {
        SCOPED_TRACE(part.string());
        const auto summary = movie::inspect(part);
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->finished) << "each part is finished as an ordinary movie";
        EXPECT_TRUE(summary->playable());
        // Sound has to be present in each part, so a switch of files that left the audio in the
        // first one would fail here.
        EXPECT_GT(summary->audioSamples, 0u);
    }
}

// The stop follows the request at once, and the recording must still give one start event and a
// finish without an error. The next test covers the case where no picture ever comes.
TEST_F(MovieOutputTest, StopBeforeTheFirstPictureStillStartsThenFinishes) {
    OutputInSession rig(false);
    const auto delegate = record(rig.output, file("early.partial.mov"));
    rig.output.stopRecording();
    ASSERT_TRUE(delegate->waitFinish());
    EXPECT_EQ(delegate->starts, 1);
    EXPECT_FALSE(delegate->error) << delegate->error->description;
}

// A camera that hangs: no picture reaches the tee, as when the camera stops delivering.
class CameraHang {
public:
    // The pad lookup returns a reference that the caller owns, which `adopt` takes over. The probe
    // sits on the tee's sink pad, ahead of all its branches, and matches buffers only, so events
    // still pass and the pipeline keeps running.
    explicit CameraHang(GstElement* tee) : pad_(PadRef::adopt(gst_element_get_static_pad(tee, "sink"))) {
        probe_ = gst_pad_add_probe(pad_.get(), GST_PAD_PROBE_TYPE_BUFFER,
                                   [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
    }
    ~CameraHang() { release(); }
    CameraHang(const CameraHang&) = delete;
    CameraHang& operator=(const CameraHang&) = delete;
    // Clearing the id makes a second call harmless. The destructor relies on this when a test has
    // already released the hang.
    void release() {
        if (probe_ != 0) gst_pad_remove_probe(pad_.get(), probe_);
        probe_ = 0;
    }

private:
    PadRef pad_;
    gulong probe_ = 0;
};

TEST_F(MovieOutputTest, FirstPictureThatNeverComesEndsTheRecordingOnceWithoutAMovie) {
    TestSession session(320, 240, "30/1", false);
    FakeTap tap(session, 320, 240, k30fps, false);
    // The third argument bounds the wait for the first picture, here 500 ms. The stall bound
    // before it is passed at its named default only to reach that position.
    GstMovieFileOutput output(StorageReserve{0, 500ms}, GstMovieFileOutput::kFinishStall, 500ms);
    output.sessionDidAddOutput(tap);
    CameraHang hang(session.videoTee());

    // Stopped before the first picture, or never stopped at all: either way the wait has an end.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "not stopped");
        auto delegate = std::make_shared<Delegate>();
        output.startRecording(file(stop ? "stopped.partial.mov" : "hung.partial.mov"), delegate);
        if (stop) output.stopRecording();
        ASSERT_TRUE(delegate->signal.waitFor([&] { return delegate->finishes > 0; }, 10s)) << "waits for ever";
        // Longer than the 500 ms bound, so a timeout still pending after the first finish would
        // fire within this sleep and raise the count to 2.
        std::this_thread::sleep_for(600ms);  // no second finish event follows
        // Read through the signal because a wrong extra event could arrive at this very moment.
        EXPECT_EQ(delegate->signal.read([&] { return delegate->finishes; }), 1);
        EXPECT_EQ(delegate->starts, 0);
        ASSERT_TRUE(delegate->error);
        EXPECT_EQ(delegate->error->code, static_cast<std::int64_t>(MovieError::noPictures)) << delegate->error->description;
        EXPECT_FALSE(delegate->error->recordingSuccessfullyFinished()) << "nothing to keep";
        EXPECT_FALSE(output.isRecording());
    }

    // The camera comes back: the next recording starts and finishes normally.
    hang.release();
    // A fresh delegate starts its counts at zero, so events of the failed rounds cannot satisfy
    // these waits.
    auto next = std::make_shared<Delegate>();
    output.startRecording(file("next.partial.mov"), next);
    ASSERT_TRUE(next->waitStart());
    output.stopRecording();
    ASSERT_TRUE(next->waitFinish());
    EXPECT_FALSE(next->error) << next->error->description;
    output.sessionDidRemoveOutput(tap);
}

TEST_F(MovieOutputTest, StopAfterTheCameraFailedBeforeTheFirstPictureEndsAtOnce) {
    // The wait for the first picture is set to 60 s while the test allows only 3 s for the finish.
    // A pass therefore means that the stop itself ended the recording and not the timeout.
    OutputInSession rig(false, StorageReserve{0, 500ms}, GstMovieFileOutput::kFinishStall, 60s);
    CameraHang hang(rig.session.videoTee());
    const auto delegate = record(rig.output, file("failed.partial.mov"));
    // Changed only after the recording was requested, since a start is refused when the tap is not
    // running.
    rig.tap.running = false;
    rig.tap.why = "the camera “Test Cam” was disconnected";
    rig.output.stopRecording();
    ASSERT_TRUE(delegate->signal.waitFor([&] { return delegate->finishes > 0; }, 3s)) << "waited for the first picture";
    EXPECT_EQ(delegate->starts, 0);
    ASSERT_TRUE(delegate->error);
    // The tap's reason is set into the sentence unchanged. Nothing was recorded, so the remark
    // about saved video that appears when a camera is lost mid-recording must be absent.
    EXPECT_EQ(delegate->error->description, "Recording stopped because the camera “Test Cam” was disconnected.");
    EXPECT_FALSE(delegate->error->recordingSuccessfullyFinished());
}

TEST_F(MovieOutputTest, CameraLostMidRecordingKeepsTheMovieAndSaysWhy) {
    OutputInSession rig(true);
    const auto path = file("lost.partial.mov");
    const auto delegate = record(rig.output, path);
    ASSERT_TRUE(delegate->waitStart());
    // Gives the movie 1.5 s of picture and sound before the loss, so there is something worth
    // keeping.
    std::this_thread::sleep_for(1500ms);
    rig.tap.running = false;  // the session failed and told its observers, who stop the recording
    rig.tap.why = "the camera “USB Webcam” was disconnected";
    rig.output.stopRecording();
    ASSERT_TRUE(delegate->waitFinish());
    ASSERT_TRUE(delegate->error);
    // An error and a usable file go together here: the code says why the recording ended, and
    // recordingSuccessfullyFinished says that the movie can be kept.
    EXPECT_EQ(delegate->error->code, static_cast<std::int64_t>(MovieError::sessionStopped));
    EXPECT_EQ(delegate->error->description,
              "Recording stopped because the camera “USB Webcam” was disconnected. The video up to that point was saved.");
    EXPECT_TRUE(delegate->error->recordingSuccessfullyFinished());
    const auto movie = probeMovie(path, true);
    ASSERT_TRUE(movie.ok) << movie.error;
    EXPECT_EQ(movie.count("audio"), 1);
}

TEST_F(MovieOutputTest, MicrophoneThatGivesNoSoundKeepsTheMovieAndSaysSo) {
    TestSession session(320, 240, "30/1", true);
    // The microphone is open but nothing reaches the recording.
    const PadRef micPad = PadRef::adopt(gst_element_get_static_pad(session.audioTee(), "sink"));
    // The audio tee stays in place and is offered to the output, so sound is expected but no
    // buffer arrives. The probe's id is not kept because the silence lasts for the whole test.
    gst_pad_add_probe(
        micPad.get(), GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; },
        nullptr, nullptr);
    FakeTap tap(session, 320, 240, k30fps, true);
    GstMovieFileOutput output(StorageReserve{0, 500ms});
    output.sessionDidAddOutput(tap);
    auto delegate = std::make_shared<Delegate>();
    const auto path = file("silent.partial.mov");
    output.startRecording(path, delegate);
    // The start event must come although the microphone is silent, so the recording may not hold
    // back its start until sound arrives.
    ASSERT_TRUE(delegate->waitStart());
    std::this_thread::sleep_for(1500ms);
    output.stopRecording();
    ASSERT_TRUE(delegate->waitFinish());
    ASSERT_TRUE(delegate->error) << "a movie without the sound that was asked for is not a plain success";
    EXPECT_EQ(delegate->error->code, static_cast<std::int64_t>(MovieError::noSound));
    EXPECT_EQ(delegate->error->description, "The microphone delivered no sound, so the video has no sound.");
    EXPECT_TRUE(delegate->error->recordingSuccessfullyFinished());
    const auto movie = probeMovie(path, true);
    ASSERT_TRUE(movie.ok) << movie.error;
    EXPECT_EQ(movie.count("video"), 1);
    output.sessionDidRemoveOutput(tap);
}

TEST_F(MovieOutputTest, LowStorageFinishesTheMovieAndFlagsItComplete) {
    TestSession session(320, 240, "30/1", true);
    FakeTap tap(session, 320, 240, k30fps, true);
    const auto free = availableBytes(folder_);
    ASSERT_TRUE(free);
    // The reserve is the free space plus 1 TiB (2 to the power 40 bytes), so it stays out of reach
    // even if other programs free some space during the test.
    GstMovieFileOutput output(StorageReserve{*free + (1ULL << 40), 500ms});
    output.sessionDidAddOutput(tap);
    auto delegate = std::make_shared<Delegate>();
    const auto path = file("full.partial.mov");
    output.startRecording(path, delegate);
    // Nothing calls stopRecording here; the finish has to come from the storage check alone.
    ASSERT_TRUE(delegate->waitFinish());
    EXPECT_EQ(delegate->starts, 1);
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->domain, kMovieErrorDomain);
    EXPECT_EQ(delegate->error->code, static_cast<std::int64_t>(MovieError::diskFull));
    EXPECT_TRUE(delegate->error->recordingSuccessfullyFinished());
    const auto movie = probeMovie(path, true);
    ASSERT_TRUE(movie.ok) << movie.error;
    ASSERT_TRUE(movie.stream("video"));
    // One decoded picture is enough, since the reserve is already missed when the recording begins
    // and the movie may be very short.
    EXPECT_GE(movie.stream("video")->decodedFrames, 1);
    output.sessionDidRemoveOutput(tap);
}

TEST_F(MovieOutputTest, WriteFailureSetsTheFlagOnlyWhenSomethingPlays) {
    // The default action of this signal ends the process, which would take the whole test program
    // down with it.
    std::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG instead
    struct Case {
        const char* name;
        rlim_t limit;
        bool playable;
    };
    // At roughly 300 KB a second, 16 KB is used up within the first tenth of a second, while 700
    // KB lasts a little over two seconds.
    const Case cases[] = {{"before the first header", 16 * 1024, false}, {"after some fragments", 700 * 1024, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Noise compresses poorly, so the file grows fast enough to reach the larger limit well
        // within the 15 s wait.
        TestSession session(640, 480, "30/1", false, "snow");  // about 300 KB each second
        FakeTap tap(session, 640, 480, k30fps, false);
        GstMovieFileOutput output(StorageReserve{0, 500ms});
        output.sessionDidAddOutput(tap);
        auto delegate = std::make_shared<Delegate>();
        const auto path = file(std::string(c.playable ? "some" : "none") + ".partial.mov");
        rlimit original{};
        ::getrlimit(RLIMIT_FSIZE, &original);
        rlimit limited = original;
        // Only the soft limit is lowered. The hard limit stays as it was, which lets the process
        // raise the soft one again afterwards. The limit applies to every file the process writes,
        // so it is kept in force only while recording.
        limited.rlim_cur = c.limit;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        output.startRecording(path, delegate);
        // The result is stored and asserted after the limit is restored. An ASSERT here would
        // return at once and leave the lowered limit on the tests that follow.
        const bool finished = delegate->signal.waitFor([&] { return delegate->finishes > 0; }, 15s);
        ::setrlimit(RLIMIT_FSIZE, &original);
        ASSERT_TRUE(finished);
        ASSERT_TRUE(delegate->error);
        EXPECT_EQ(delegate->error->code, static_cast<std::int64_t>(MovieError::writeFailed)) << delegate->error->description;
        EXPECT_EQ(delegate->error->recordingSuccessfullyFinished(), c.playable);
        const auto summary = movie::inspect(path);
        // A file with no readable summary counts as not playable, so the small limit may leave
        // either no movie at all or one that cannot play.
        EXPECT_EQ(summary && summary->playable(), c.playable);
        if (c.playable) {
            const auto movie = probeMovie(path, true);
            ASSERT_TRUE(movie.ok) << movie.error;
            EXPECT_GE(movie.stream("video").value_or(velvane::testing::ProbedStream{}).decodedFrames, 30);
        }
        // The failed write must stay within the recording branch and not show up as an error of
        // the session's own pipeline.
        EXPECT_TRUE(session.busErrors().empty());
        output.sessionDidRemoveOutput(tap);
    }
}

TEST_F(MovieOutputTest, FinishingThatGetsStuckIsCutOffAndKeepsWhatWasWritten) {
    // The second output argument bounds how long finishing may stall, here one second. The bound
    // for the first picture keeps its default.
    OutputInSession rig(false, StorageReserve{0, 500ms}, 1000ms);
    const auto path = file("stuck.partial.mov");
    const auto delegate = record(rig.output, path);
    ASSERT_TRUE(delegate->waitStart());
    std::this_thread::sleep_for(2500ms);  // the first header and a fragment are on disk

    velvane::testing::WriterStall stall(rig.session.pipeline());
    // If the writer were not really held, finishing would succeed normally and the checks below
    // would fail for a misleading reason.
    ASSERT_TRUE(stall.holding());
    rig.output.stopRecording();
    ASSERT_TRUE(delegate->signal.waitFor([&] { return delegate->finishes > 0; }, 15s)) << "stuck in finishing";
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code, static_cast<std::int64_t>(MovieError::writeFailed)) << delegate->error->description;
    EXPECT_TRUE(delegate->error->recordingSuccessfullyFinished());
    EXPECT_FALSE(rig.output.isRecording());
    const auto movie = probeMovie(path, true);
    ASSERT_TRUE(movie.ok) << movie.error;
    ASSERT_TRUE(movie.stream("video"));
    EXPECT_GE(movie.stream("video")->decodedFrames, 30);

    // The output is free for the next recording.
    stall.release();
    const auto next = record(rig.output, file("next.partial.mov"));
    ASSERT_TRUE(next->waitStart());
    rig.output.stopRecording();
    ASSERT_TRUE(next->waitFinish());
    EXPECT_FALSE(next->error) << next->error->description;
    EXPECT_TRUE(rig.session.busErrors().empty());
}

TEST_F(MovieOutputTest, SessionStopFinishesTheMovieBeforeThePipelineStops) {
    OutputInSession rig(true);
    const auto path = file("cut.partial.mov");
    const auto delegate = record(rig.output, path);
    ASSERT_TRUE(delegate->waitStart());
    std::this_thread::sleep_for(1200ms);
    // This call has to block until the movie is complete. The count is then read without waiting,
    // so a finish event delivered later would fail the test.
    rig.output.sessionWillStopRunning(rig.tap);
    // The finish event has been delivered by the time the session may stop its pipeline.
    EXPECT_EQ(delegate->signal.read([&] { return delegate->finishes; }), 1);
    ASSERT_TRUE(delegate->error);
    // The tap still reports a running session and gives no reason, so this code has to come from
    // the call itself.
    EXPECT_EQ(delegate->error->code, static_cast<std::int64_t>(MovieError::sessionStopped));
    EXPECT_TRUE(delegate->error->recordingSuccessfullyFinished());
    const auto summary = movie::inspect(path);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->playable());
    EXPECT_TRUE(summary->finished);
}

// Three refusals in turn: no session, a session that is not running, and a path that cannot be
// created. Each reaches its own delegate as a finish event with an error, and the first and third
// also check that no start event came.
TEST_F(MovieOutputTest, RefusesToStartWithoutARunningCamera) {
    TestSession session(320, 240, "30/1", false);
    FakeTap tap(session, 320, 240, k30fps, false);
    GstMovieFileOutput output(StorageReserve{0, 500ms});
    auto delegate = std::make_shared<Delegate>();
    output.startRecording(file("no-session.partial.mov"), delegate);  // not in a session
    ASSERT_TRUE(delegate->waitFinish());
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code, static_cast<std::int64_t>(MovieError::notRunning));
    EXPECT_FALSE(delegate->error->recordingSuccessfullyFinished());
    EXPECT_EQ(delegate->starts, 0);

    output.sessionDidAddOutput(tap);
    tap.running = false;
    // Being in a session is not enough for a connection; the tap must be running too.
    EXPECT_FALSE(output.connection(MediaType::video));
    auto second = std::make_shared<Delegate>();
    output.startRecording(file("stopped.partial.mov"), second);
    ASSERT_TRUE(second->waitFinish());
    EXPECT_EQ(second->error->code, static_cast<std::int64_t>(MovieError::notRunning));
    // The refusal has to come before the file is created, so no empty movie is left behind.
    EXPECT_FALSE(std::filesystem::exists(file("stopped.partial.mov")));

    // A file that cannot be created fails the start with the file system's error.
    tap.running = true;
    auto third = std::make_shared<Delegate>();
    // The folder "missing" is never made, so creating the file fails although the session is now
    // running. The error domain sets this apart from the movie errors above.
    output.startRecording(folder_ / "missing" / "x.partial.mov", third);
    ASSERT_TRUE(third->waitFinish());
    ASSERT_TRUE(third->error);
    EXPECT_EQ(third->error->domain, kFileErrorDomain);
    EXPECT_EQ(third->starts, 0);
    output.sessionDidRemoveOutput(tap);
}
