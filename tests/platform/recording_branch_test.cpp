// The recording branch on a live test pipeline: real movie files, checked with ffprobe.

#include <gtest/gtest.h>

#include "platform/movie/movie_file.h"
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/gst/recording/recording_branch.h"
#include "platform/handover.h"
#include "tests/platform/recording_probe.h"
#include "tests/platform/recording_session.h"

using namespace velvane::platform::gst;
using velvane::platform::FileDescriptor;
using velvane::testing::probeMovie;
using velvane::testing::Signal;
using velvane::testing::TestSession;
using namespace std::chrono_literals;

namespace {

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
    RecordingBranchTest() : ScratchFolderTest("velvane-branch-") {}

    // Records about `length` and finishes normally; returns the frames the branch wrote.
    std::uint64_t record(TestSession& session, const RecordingFormat& format, const std::filesystem::path& path,
                         std::chrono::milliseconds length, StorageReserve reserve = {}) {
        Events events;
        auto branch = RecordingBranch::create(format, path, reserve, events);
        if (!branch) {
            ADD_FAILURE() << branch.error().description;
            return 0;
        }
        const auto attached = session.attach(*branch.value());
        EXPECT_FALSE(attached) << attached->description;
        EXPECT_TRUE(events.waitFirstFrame());
        std::this_thread::sleep_for(length);
        branch.value()->finish();
        EXPECT_TRUE(events.waitComplete());
        session.detach(*branch.value());
        EXPECT_EQ(events.failure, "");
        return branch.value()->framesWritten();
    }
};

}  // namespace

TEST(RecordingPlan, BitRateScalesWithPixelsPerSecond) {
    EXPECT_EQ(videoBitrateKbps(1920, 1080, 30), 16000u);
    EXPECT_EQ(videoBitrateKbps(1920, 1080, 60), 32000u);
    EXPECT_EQ(videoBitrateKbps(1280, 720, 30), 7111u);
    EXPECT_EQ(videoBitrateKbps(3840, 2160, 30), 64000u);
    EXPECT_EQ(videoBitrateKbps(160, 120, 15), 500u) << "a floor keeps tiny modes watchable";
}

// x264's own choice (one and a half threads per processor) delays every picture by a picture per
// thread and holds that many pictures: the thread count follows the mode, and the processors.
TEST(RecordingPlan, EncoderThreadsFollowThePixelRateWithinTheProcessors) {
    struct Case {
        std::int32_t width, height;
        double fps;
        int processors, threads;
    };
    const Case cases[] = {
        {640, 480, 30, 15, 2},    {1280, 720, 30, 15, 2},   {1920, 1080, 30, 15, 2}, {1920, 1080, 29.97, 15, 2},
        {1920, 1080, 60, 15, 2},  {2560, 1440, 30, 15, 2},  {3840, 2160, 30, 15, 4}, {3840, 2160, 60, 64, 8},
        {3840, 2160, 30, 3, 3},   {1920, 1080, 30, 1, 1},   {1280, 720, 30, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(x264Threads(c.width, c.height, c.fps, c.processors), c.threads)
            << c.width << "x" << c.height << "@" << c.fps << " on " << c.processors << " processors";
    }
}

TEST(RecordingPlan, DescribesChainsForGstLaunch) {
    gst_init(nullptr, nullptr);
    const auto plan = planBranch(RecordingFormat{1920, 1080, 30000, 1001, true}, "/tmp/a b.mov");
    ASSERT_TRUE(plan);
    const std::string video = describe(plan.value().video);
    EXPECT_NE(video.find("capsfilter caps=\"video/x-raw,framerate=30000/1001\""), std::string::npos) << video;
    // Nothing makes up a constant rate: the pictures keep the camera's times, none is repeated.
    EXPECT_EQ(video.find("videorate"), std::string::npos) << video;
    EXPECT_NE(describe(plan.value().sink).find("location=\"/tmp/a b.mov\""), std::string::npos);
    EXPECT_EQ(describe(plan.value().muxer), "qtmux fragment-duration=500 latency=2000000000");
    EXPECT_FALSE(plan.value().audio.empty());
    EXPECT_EQ(describe(ElementSpec{"x", {{"q", "say \"hi\""}}}), "x q=\"say \\\"hi\\\"\"");

    // The whole branch parses as a gst-launch pipeline.
    const std::string launch = "videotestsrc num-buffers=1 ! " + video + " ! mux. audiotestsrc num-buffers=1 ! " +
                               describe(plan.value().audio) + " ! mux. " + describe(plan.value().muxer) +
                               " name=mux ! fakesink";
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
    const Case cases[] = {{nullptr, 200ULL << 20}, {"1", 1ULL << 20}, {"0", 0}, {"5000", 5000ULL << 20},
                          {"-3", 200ULL << 20},   {"12x", 200ULL << 20}, {"", 200ULL << 20}};
    for (const Case& c : cases) {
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
    EXPECT_FALSE(fragments->finished);
    EXPECT_EQ(fragments->videoSamples, frames);
    EXPECT_GT(fragments->audioSamples, 0u);
    ASSERT_FALSE(velvane::platform::movie::finish(path));

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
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
    EXPECT_NEAR(video->duration, static_cast<double>(frames) / 30.0, 2.0 / 30.0);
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
    EXPECT_NEAR(movie.stream("video")->duration, static_cast<double>(frames) * 1001.0 / 30000.0, 2.0 / 30.0);
}

TEST_F(RecordingBranchTest, FileInProgressPlaysUpToItsLastFragment) {
    TestSession session(640, 480, "30/1", true);
    Events events;
    const auto path = file("crash.partial.mov");
    auto branch = RecordingBranch::create({640, 480, 30, 1, true, 90}, path, {}, events);
    ASSERT_TRUE(branch);
    ASSERT_FALSE(session.attach(*branch.value()));
    ASSERT_TRUE(events.waitFirstFrame());
    std::this_thread::sleep_for(2600ms);
    // What a crash would leave: the bytes on disk right now.
    const auto snapshot = file("snapshot.mov");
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
    EXPECT_EQ(std::abs(*movie.stream("video")->rotation), 90.0);
    EXPECT_EQ(movie.count("audio"), 1);

    branch.value()->finish();
    EXPECT_TRUE(events.waitComplete());
    session.detach(*branch.value());
    const auto finished = probeMovie(path);
    ASSERT_TRUE(finished.ok && finished.stream("video") && finished.stream("video")->rotation);
    EXPECT_EQ(std::abs(*finished.stream("video")->rotation), 90.0) << "and so does the final one";
}

TEST_F(RecordingBranchTest, TenRecordingsInARowLeaveThePipelineAsTheyFoundIt) {
    TestSession session(320, 240, "30/1", true);
    const int children = TestSession::childCount(session.pipeline());
    const int videoPads = TestSession::padCount(session.videoTee());
    const int audioPads = TestSession::padCount(session.audioTee());
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const auto path = file("take" + std::to_string(i) + ".partial.mov");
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
    const auto started = std::chrono::steady_clock::now();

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
    // The lost stretch is not filled with repeats: the picture before it lasts until the next one,
    // so the movie keeps real time with fewer pictures than the camera delivered.
    // (Only the last picture's own duration is missing.)
    EXPECT_NEAR(video->duration, elapsed, 0.5);
    EXPECT_EQ(video->decodedFrames, static_cast<long>(branch.value()->framesWritten()));
    // Each picture at most once: none made up for those the stall cost.
    EXPECT_LE(branch.value()->framesWritten(), branch.value()->picturesDelivered());
    EXPECT_TRUE(session.busErrors().empty());
}


// A stall of a second and a half: more than the second a disk may take, less than what the muxer
// takes in meanwhile. The same in a recording in parts, where the muxer sits inside the splitter.
TEST_F(RecordingBranchTest, AWriterStalledForOverASecondLosesNoPicture) {
    for (const bool inParts : {false, true}) {
        SCOPED_TRACE(inParts ? "in parts" : "one file");
        // Pictures that fill the bit rate, so that a second of them is as large as a real one.
        TestSession session(640, 480, "30/1", true, "snow");
        Events events;
        const auto path = file(inParts ? "short-stall-part.partial.mov" : "short-stall.partial.mov");
        RecordingFormat format{640, 480, 30, 1, true};
        if (inParts) format.partDuration = 60s;  // one part, long enough for the whole stall
        auto branch = RecordingBranch::create(format, path, {}, events);
        ASSERT_TRUE(branch);
        ASSERT_FALSE(session.attach(*branch.value()));
        ASSERT_TRUE(events.waitFirstFrame());
        std::this_thread::sleep_for(500ms);
        {
            velvane::testing::WriterStall stall(session.pipeline());
            ASSERT_TRUE(stall.holding());
            std::this_thread::sleep_for(1500ms);
        }
        std::this_thread::sleep_for(1000ms);
        branch.value()->finish();
        ASSERT_TRUE(events.waitComplete());
        session.detach(*branch.value());
        EXPECT_EQ(events.failure, "");
        EXPECT_EQ(branch.value()->framesWritten(), branch.value()->picturesDelivered())
            << "a picture was lost while the writer stalled";
        const auto movie = probeMovie(path, true);
        ASSERT_TRUE(movie.ok) << movie.error;
        const auto video = movie.stream("video");
        ASSERT_TRUE(video);
        EXPECT_EQ(video->decodedFrames, static_cast<long>(branch.value()->framesWritten()));
        EXPECT_TRUE(movie.stream("audio"));
        EXPECT_TRUE(session.busErrors().empty());
    }
}

// What waits for a stalled disk must not delay what the camera shows: the pipeline's latency, which
// every sink that keeps time waits for, is the same while a recording runs.
TEST_F(RecordingBranchTest, RecordingAddsNoLatencyToThePreview) {
    TestSession session(320, 240, "30/1", true);
    const auto latency = [&] {
        const auto query = Ref<GstQuery>::adopt(gst_query_new_latency());
        EXPECT_TRUE(gst_element_query(session.pipeline(), query.get()));
        gboolean live = FALSE;
        GstClockTime least = 0, most = 0;
        gst_query_parse_latency(query.get(), &live, &least, &most);
        EXPECT_TRUE(live);
        return least;
    };
    const GstClockTime before = latency();
    Events events;
    auto branch = RecordingBranch::create({320, 240, 30, 1, true}, file("latency.partial.mov"), {}, events);
    ASSERT_TRUE(branch);
    ASSERT_FALSE(session.attach(*branch.value()));
    ASSERT_TRUE(events.waitFirstFrame());
    EXPECT_EQ(latency(), before);
    branch.value()->finish();
    ASSERT_TRUE(events.waitComplete());
    session.detach(*branch.value());
}

TEST_F(RecordingBranchTest, WriteFailureIsReportedAndNeverReachesTheSession) {
    TestSession session(320, 240, "30/1", false);
    Events events;
    const auto path = file("full.partial.mov");
    auto branch = RecordingBranch::create({320, 240, 30, 1, false}, path, {}, events);
    ASSERT_TRUE(branch);
    // Every write to the file now fails as on a full disk.
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/dev/full", path);
    ASSERT_FALSE(session.attach(*branch.value()));
    ASSERT_TRUE(events.signal.waitFor([&] { return !events.failure.empty(); }));
    const std::uint64_t before = session.previewFrames();
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(session.previewFrames(), before + 3);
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
    auto branch = RecordingBranch::create({320, 240, 30, 1, false}, path, StorageReserve{*free + (1ULL << 40), 500ms}, events);
    ASSERT_TRUE(branch);
    ASSERT_FALSE(session.attach(*branch.value()));
    ASSERT_TRUE(events.signal.waitFor([&] { return events.lowOnSpace; }));
    branch.value()->finish();
    ASSERT_TRUE(events.waitComplete());
    session.detach(*branch.value());
    const auto summary = velvane::platform::movie::inspect(path);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->playable());
}

namespace {

// Hears a recording in parts: names each next part and keeps the finished ones in order.
struct PartEvents final : RecordingBranch::Listener {
    Signal signal;
    bool complete = false;
    std::string failure;
    std::vector<std::filesystem::path> finished;
    std::vector<FileDescriptor> locks;

    void branchDidWriteFirstFrame() override {}
    void branchDidComplete() override { signal.notify([&] { complete = true; }); }
    void branchDidFail(const std::string& message) override { signal.notify([&] { failure = message; }); }
    void branchIsLowOnSpace() override {}
    std::filesystem::path fileForNextPart(const std::filesystem::path& previous) override {
        return previous.parent_path() / (prefix + "part" + std::to_string(named++ + 2) + ".partial.mov");
    }
    void branchDidFinishPart(const std::filesystem::path& file, FileDescriptor lock, const std::filesystem::path&) override {
        signal.notify([&] {
            finished.push_back(file);
            locks.push_back(std::move(lock));
        });
    }
    std::string prefix;
    std::atomic<int> named{0};
};

// A picture (or a sound sample) as it entered the movie writer: its running time and whether it is a
// key frame.
struct Entered {
    GstClockTime time;
    bool key;
};

// Watches the encoded pictures (or sound) going into the writer of a branch in parts: the splitter's
// pad of that name.
class WriterInput {
public:
    WriterInput(GstElement* bin, const char* padName) {
        GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            auto* element = GST_ELEMENT(g_value_get_object(&item));
            GstElementFactory* factory = gst_element_get_factory(element);
            if (factory != nullptr && std::string_view(GST_OBJECT_NAME(factory)) == "splitmuxsink") {
                pad_ = PadRef::adopt(gst_element_get_static_pad(element, padName));
            }
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        if (!pad_) return;
        gst_segment_init(&segment_, GST_FORMAT_TIME);
        gst_pad_add_probe(pad_.get(), static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          &WriterInput::probe, this, nullptr);
    }
    [[nodiscard]] bool found() const { return static_cast<bool>(pad_); }
    [[nodiscard]] std::vector<Entered> pictures() {
        std::lock_guard lock(mutex_);
        return pictures_;
    }
    [[nodiscard]] std::size_t samples() {
        std::lock_guard lock(mutex_);
        return pictures_.size();
    }

private:
    static GstPadProbeReturn probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<WriterInput*>(data);
        std::lock_guard lock(self->mutex_);
        if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) gst_event_copy_segment(event, &self->segment_);
            return GST_PAD_PROBE_OK;
        }
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        self->pictures_.push_back({gst_segment_to_running_time(&self->segment_, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer)),
                                   !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)});
        // On through the splitter's queue to the muxer's thread, where the branch may restamp it.
        velvane::platform::handOver(buffer);
        return GST_PAD_PROBE_OK;
    }

    PadRef pad_;
    std::mutex mutex_;
    GstSegment segment_{};
    std::vector<Entered> pictures_;
};

}  // namespace

// A recording in parts of one second: every part a whole movie of its own that starts with a key
// frame at time 0, the parts together holding exactly the pictures that entered the writer, in
// order and each once; each part (but the last, cut by the stop) ends at the first key frame at
// least a second after its first picture; the sound of each part ends within one audio frame of its
// pictures.
TEST_F(RecordingBranchTest, PartsFollowEachOtherWithoutLosingOrRepeatingAPicture) {
    struct Case {
        const char* name;
        std::int32_t rateNumerator;
        std::int32_t rateDenominator;
        bool sound;
        std::chrono::milliseconds length;  // stopped in the middle of a part
        velvane::testing::TestMicrophone microphone{};
    };
    const Case cases[] = {
        {"30 fps with sound", 30, 1, true, 3600ms},
        {"29.97 fps silent", 30000, 1001, false, 2500ms},
        // Sound as a PipeWire node without capture times delivers it: stamped on arrival, in the
        // graph's small and large quanta.
        {"a1 arrival-stamped 256-frame sound", 30, 1, true, 3600ms, {256, true}},
        {"a2 arrival-stamped 1024-frame sound", 30, 1, true, 3600ms, {1024, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rate = std::to_string(c.rateNumerator) + "/" + std::to_string(c.rateDenominator);
        TestSession session(320, 240, rate.c_str(), c.sound, "ball", c.microphone);
        ASSERT_EQ(session.failure(), "");
        const std::string prefix = std::string(c.name).substr(0, 2) + "-";
        const auto first = file(prefix + "part1.partial.mov");
        RecordingFormat format{320, 240, c.rateNumerator, c.rateDenominator, c.sound};
        format.partDuration = 1s;
        PartEvents events;
        events.prefix = prefix;
        auto branch = RecordingBranch::create(format, first, {}, events);
        ASSERT_TRUE(branch) << branch.error().description;
        WriterInput input(branch.value()->bin(), "video");
        ASSERT_TRUE(input.found());
        WriterInput soundInput(branch.value()->bin(), "audio_0");
        ASSERT_EQ(soundInput.found(), c.sound);
        ASSERT_FALSE(session.attach(*branch.value()));
        std::this_thread::sleep_for(c.length);
        branch.value()->finish();
        ASSERT_TRUE(events.signal.waitFor([&] { return events.complete; }));
        session.detach(*branch.value());
        ASSERT_EQ(events.failure, "");

        std::vector<std::filesystem::path> parts = events.finished;
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts.front(), first);
        parts.push_back(first.parent_path() / (prefix + "part" + std::to_string(parts.size() + 1) + ".partial.mov"));
        ASSERT_TRUE(std::filesystem::exists(parts.back())) << "the last part is the file named last";
        EXPECT_EQ(parts.size(), static_cast<std::size_t>(events.named.load()) + 1);

        const double frame = static_cast<double>(c.rateDenominator) / c.rateNumerator;
        const std::vector<Entered> entered = input.pictures();
        ASSERT_GT(entered.size(), 0u);
        for (std::size_t i = 1; i < entered.size(); ++i) {
            ASSERT_NEAR(static_cast<double>(entered[i].time - entered[i - 1].time) / GST_SECOND, frame, 1e-3)
                << "the writer's input is itself one picture after another, at " << i;
        }
        std::size_t index = 0;  // of the part's first picture among those that entered
        std::size_t audioSamples = 0;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            SCOPED_TRACE("part " + std::to_string(k + 1));
            ASSERT_FALSE(velvane::platform::movie::finish(parts[k]));
            const auto video = velvane::testing::probePackets(parts[k], "v:0");
            ASSERT_FALSE(video.empty());
            EXPECT_TRUE(video.front().key) << "a part begins with a key frame";
            EXPECT_NEAR(video.front().time, 0.0, 1e-3);
            for (std::size_t i = 1; i < video.size(); ++i) {
                ASSERT_NEAR(video[i].time - video[i - 1].time, frame, 1e-3) << "picture " << i;
            }
            ASSERT_LE(index + video.size(), entered.size());
            EXPECT_TRUE(entered[index].key);
            if (k + 1 < parts.size()) {
                // It ends where the first key frame a second or more after its start stands.
                const GstClockTime start = entered[index].time;
                const std::size_t end = index + video.size();
                EXPECT_TRUE(entered[end].key);
                EXPECT_GE(entered[end].time - start, GST_SECOND);
                for (std::size_t i = index + 1; i < end; ++i) {
                    EXPECT_FALSE(entered[i].key && entered[i].time - start >= GST_SECOND) << "an earlier key frame at " << i;
                }
            }
            index += video.size();

            if (c.sound) {
                const auto audio = velvane::testing::probePackets(parts[k], "a:0");
                ASSERT_FALSE(audio.empty());
                for (std::size_t i = 1; i < audio.size(); ++i) {
                    ASSERT_NEAR(audio[i].time - audio[i - 1].time, audio[i - 1].duration, 1e-3) << "sound sample " << i;
                }
                audioSamples += audio.size();
                if (k + 1 < parts.size()) {
                    // The sound before the next part's first picture is in this part or an earlier
                    // one, and the sound after it in a later one: to within the one audio frame
                    // that straddles the cut.
                    const GstClockTime cut = entered[index].time;
                    const std::vector<Entered> sound = soundInput.pictures();
                    const auto before = static_cast<std::size_t>(
                        std::count_if(sound.begin(), sound.end(), [&](const Entered& e) { return e.time < cut; }));
                    EXPECT_LE(audioSamples, before + 1) << "the sound is cut with the pictures";
                    EXPECT_GE(audioSamples + 1, before) << "the sound is cut with the pictures";
                }
            }
        }
        if (c.sound) {
            EXPECT_EQ(audioSamples, soundInput.samples()) << "every sound sample that entered is in exactly one part";
        }
        EXPECT_EQ(index, entered.size()) << "every picture that entered is in exactly one part";
        EXPECT_EQ(branch.value()->framesWritten(), entered.size());
    }
}

// A recording in parts joins a session that is running and whose clock went (as a session's does
// when the camera's source that gave it is rebuilt for a new mode): its writer's asynchronous change
// of state stays inside the branch. Passed up, the session's pipeline lost its state and came back
// with a new clock at running time 0, so that what came after was stamped from 0 again (the first
// part's sound overlapped itself and played a third of a second late).
TEST_F(RecordingBranchTest, ARecordingInPartsLeavesTheSessionsRunningTimeAlone) {
    TestSession session(320, 240, "30/1", true);
    ASSERT_EQ(session.failure(), "");
    GstState state = GST_STATE_VOID_PENDING;
    ASSERT_EQ(gst_element_get_state(session.pipeline(), &state, nullptr, 5 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    ASSERT_EQ(state, GST_STATE_PLAYING);
    {
        const auto clock = Ref<GstClock>::adopt(gst_element_get_clock(session.pipeline()));
        ASSERT_TRUE(clock);
        GstElement* source = session.videoTee();
        gst_element_post_message(source, gst_message_new_clock_lost(GST_OBJECT(source), clock.get()));
    }
    const GstClockTime base = gst_element_get_base_time(session.pipeline());
    RecordingFormat format{320, 240, 30, 1, true};
    format.partDuration = 1s;
    PartEvents events;
    events.prefix = "rt-";
    auto branch = RecordingBranch::create(format, file("rt-part1.partial.mov"), {}, events);
    ASSERT_TRUE(branch) << branch.error().description;
    ASSERT_FALSE(session.attach(*branch.value()));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(gst_element_get_base_time(session.pipeline()), base) << "the session's running time started again";
    EXPECT_EQ(gst_element_get_state(session.pipeline(), &state, nullptr, 0), GST_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(state, GST_STATE_PLAYING);
    branch.value()->finish();
    ASSERT_TRUE(events.signal.waitFor([&] { return events.complete; }));
    session.detach(*branch.value());
    EXPECT_EQ(events.failure, "");
}
