// Ten recordings in a row in one process, driven through RecorderState on the real GStreamer
// platform with the virtual camera: each is complete, and the session is left as it was found.

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/gst/gst_platform.h"
#include "platform/gst/capture/gst_capture_session.h"
#include "platform/movie/movie_file.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/system_services.h"
#include "state/recorder_state.h"
#include "tests/e2e/run_event_loop.h"
#include "tests/platform/recording_probe.h"

using velvane::state::RecorderState;
using namespace velvane;
using velvane::testing::runFor;
using velvane::testing::runUntil;

namespace {

// The names of the threads that added or removed an element anywhere in a pipeline.
class PipelineChanges {
public:
    // The pipeline is held by a reference of its own, so the destructor can still disconnect from
    // it after the session has let it go. Each handler gets `this` as its data, so the object has
    // to stay at one address while it is connected.
    explicit PipelineChanges(GstElement* pipeline) : pipeline_(GST_ELEMENT(gst_object_ref(pipeline))) {
        for (const char* signal : {"deep-element-added", "deep-element-removed"}) {
            handlers_.push_back(g_signal_connect(pipeline_, signal, G_CALLBACK(&PipelineChanges::changed), this));
        }
    }
    // Disconnects before giving up the reference: a handler left behind would write into a
    // destroyed object, and the handler ids mean nothing without a living pipeline.
    ~PipelineChanges() {
        for (const gulong handler : handlers_) g_signal_handler_disconnect(pipeline_, handler);
        gst_object_unref(pipeline_);
    }
    // A copy would disconnect the same handler ids a second time and release a reference it never
    // took.
    PipelineChanges(const PipelineChanges&) = delete;
    PipelineChanges& operator=(const PipelineChanges&) = delete;

    // Hands out a copy made under the lock, since the handlers may be inserting from another
    // thread while the test reads.
    [[nodiscard]] std::set<std::string> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    // GObject runs handlers synchronously in the thread that emits the signal, so the current
    // thread is the one changing the bin. Linux thread names take at most 16 bytes with the
    // terminator, which is the size of the buffer.
    static void changed(GstBin*, GstBin*, GstElement*, gpointer data) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        auto* self = static_cast<PipelineChanges*>(data);
        std::lock_guard lock(self->mutex_);
        self->threads_.insert(name);
    }
    GstElement* pipeline_;
    std::vector<gulong> handlers_;
    mutable std::mutex mutex_;
    std::set<std::string> threads_;
};

// Reading the directory opens a descriptor that is counted too. It is there in each count, so
// comparing two counts cancels it out.
int openDescriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

}  // namespace

TEST(RecordingBackToBack, TenRecordingsInOneSessionEachComplete) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ::setenv("XDG_DATA_HOME", home.path().toUtf8().constData(), 1);
    ::setenv("VELVANE_CAMERA", "virtual", 1);
    ::unsetenv("VELVANE_DISK_RESERVE_MB");

    platform::QtMainQueue mainQueue;
    platform::qt::SystemServices services;
    platform::gst::GstCapturePlatform capture;
    RecorderState state(capture, mainQueue, services.services());

    state.prepare();
    ASSERT_TRUE(runUntil([&] { return !state.configuring() && state.previewReady(); })) << state.message().toStdString();
    state.choose(engine::VideoMode{{640, 480}, 30});
    ASSERT_TRUE(runUntil([&] { return !state.configuring() && state.previewReady(); })) << state.message().toStdString();

    auto* tap = dynamic_cast<platform::gst::GstCaptureSession*>(state.engine().session().get());
    ASSERT_NE(tap, nullptr);
    const auto children = [&] { return GST_BIN(tap->pipeline())->numchildren; };
    const auto teePads = [&] { return tap->videoTee() ? tap->videoTee()->numsrcpads : 0; };
    // Recordings come and go, and the microphone with them: only the session's pipeline thread
    // changes the pipeline.
    const PipelineChanges changes(tap->pipeline());
    // Filled after the first silent recording instead of before the loop, so whatever a first
    // recording sets up for good belongs to the baseline.
    std::optional<guint> baselineChildren;
    std::optional<guint16> baselinePads;
    int baselineDescriptors = 0;

    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // True for i = 1, 4 and 7. The silent rounds therefore follow both a recording with sound
        // (1 to 2) and another silent one (2 to 3).
        const bool sound = i % 3 == 1;  // the microphone comes and goes between recordings
        state.setSound(sound);
        bool started = false;
        state.record([&](bool result) { started = result; });
        ASSERT_TRUE(runUntil([&] { return state.phase() != RecorderState::Phase::Starting; }));
        ASSERT_TRUE(started);
        ASSERT_EQ(state.phase(), RecorderState::Phase::Recording) << state.message().toStdString();
        runFor(400);
        state.stop(false);
        ASSERT_TRUE(runUntil([&] { return state.phase() == RecorderState::Phase::Ready; }));
        EXPECT_FALSE(state.recordingError()) << state.recordingError()->toStdString();
        EXPECT_EQ(state.message().toStdString(), "Recording saved.");
        ASSERT_EQ(state.clips().size(), static_cast<std::size_t>(i + 1));

        const auto clip = state.clips().front().url;
        const auto summary = platform::movie::inspect(clip);
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->playable());
        EXPECT_TRUE(summary->finished);
        // 400 ms at 30 fps is about 12 pictures, so 10 leaves a little room for a slow start.
        EXPECT_GE(summary->videoSamples, 10u);
        const auto movie = velvane::testing::probeMovie(clip);
        ASSERT_TRUE(movie.ok) << movie.error;
        EXPECT_EQ(movie.count("audio"), sound ? 1 : 0);

        // Nothing of the recording is left in the session; the process does not accumulate files.
        if (!sound) {
            if (!baselineChildren) {
                baselineChildren = children();
                baselinePads = teePads();
                baselineDescriptors = openDescriptors();
            }
            EXPECT_EQ(children(), *baselineChildren);
            EXPECT_EQ(teePads(), *baselinePads);
            // Two descriptors of slack absorb passing ones, yet a steady leak shows: with one lost
            // per recording, i = 2 is at baseline + 2 and passes, i = 3 is at baseline + 3 and
            // fails.
            EXPECT_LE(openDescriptors(), baselineDescriptors + 2);
        }
    }
    // Comparing the whole set fails for an additional thread and also for an empty set, which
    // would mean the handlers saw no change at all. The name has 15 characters, the most that fits
    // beside the terminator.
    EXPECT_EQ(changes.threads(), (std::set<std::string>{"elvane.pipeline"}));
}
