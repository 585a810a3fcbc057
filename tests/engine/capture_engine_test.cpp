// Session configuration: construction and teardown, camera selection, preview and applying a mode,
// and the reaction to interruptions.

#include <functional>
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace velvane::engine::test {
namespace {

using test::PrintTo;

using platform::sim::simError;

// The constructor may create its queue and register for interruptions, but it leaves the device
// and the session's inputs and outputs alone and queues no work.
TEST_F(EngineTest, ConstructionPreparesWithoutTouchingTheCamera) {
    EXPECT_EQ(platform.queueLabels(), (std::vector<std::string>{"io.velvane.Velvane.capture"}));
    EXPECT_EQ(engine->session().get(), &session());
    EXPECT_FALSE(session().isRunning());
    EXPECT_TRUE(session().inputs().empty());
    EXPECT_TRUE(session().outputs().empty()) << "the output is attached by the first camera selection";
    EXPECT_EQ(session().interruptionObserverCount(), 1u);
    EXPECT_EQ(platform.captureQueue().pending(), 0u);
    EXPECT_TRUE(back->counters().untouched());
}

// A call passes through two queues: the work runs on the capture queue, which then posts the
// answer to the main queue. The test runs each queue by hand to see the state between the steps.
TEST_F(EngineTest, OperationsOnlyQueueAndAnswerInOrderOnTheMainQueue) {
    std::vector<std::string> answers;
    engine->selectCamera(CameraPosition::back, [&](auto result) {
        EXPECT_TRUE(result.ok());
        EXPECT_TRUE(main.isCurrent());
        answers.push_back("select");
    });
    // Queued after the selection, so it sees the new catalogue.
    engine->preview(k4k30, [&](OptionalError error) {
        EXPECT_FALSE(error);
        answers.push_back("preview");
    });

    // Both calls have returned, yet nothing has happened to the session or the camera.
    EXPECT_EQ(platform.captureQueue().pending(), 2u);
    EXPECT_TRUE(session().inputs().empty());
    EXPECT_TRUE(back->counters().untouched());

    platform.captureQueue().runAll();
    EXPECT_TRUE(answers.empty()) << "answers go through the main queue";
    EXPECT_EQ(main.pending(), 2u);

    main.runAll();
    EXPECT_EQ(answers, (std::vector<std::string>{"select", "preview"}));
}

// Pins the order of the catalogue, by size and then by rate, and that each size stops at its own
// highest rate: 120 for 1280x720, 60 for 1920x1080 and 30 for 3840x2160.
TEST_F(EngineTest, SelectCameraReturnsTheSortedModesAndAttachesCameraAndOutput) {
    const auto result = selectCamera(CameraPosition::back);
    ASSERT_TRUE(result.ok()) << result.error().description;

    std::vector<VideoMode> expected;
    for (const std::int32_t fps : {1, 15, 24, 25, 30, 48, 50, 60, 90, 100, 120}) expected.push_back({{1280, 720}, fps});
    for (const std::int32_t fps : {1, 15, 24, 25, 30, 48, 50, 60}) expected.push_back({{1920, 1080}, fps});
    for (const std::int32_t fps : {1, 15, 24, 25, 30}) expected.push_back({{3840, 2160}, fps});
    EXPECT_EQ(result.value(), expected);

    EXPECT_NE(session().inputFor(*back), nullptr);
    ASSERT_EQ(session().outputs().size(), 1u);
    EXPECT_EQ(session().outputs().front().get(), &output());
    // Selecting neither applies a mode nor starts the session.
    EXPECT_TRUE(back->counters().untouched());
    EXPECT_EQ(session().counters().startRunning, 0);
    expectConsistentPlatformUse();
}

TEST_F(EngineTest, SwitchingCamerasSwapsTheInputAndKeepsTheOneOutput) {
    ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    const auto result = selectCamera(CameraPosition::front);
    ASSERT_TRUE(result.ok());
    // The back camera's list ends with 3840x2160 at 30, so a last entry of 1080p30 shows that the
    // catalogue was replaced along with the input.
    EXPECT_EQ(result.value().back(), k1080p30);

    EXPECT_EQ(session().inputFor(*back), nullptr);
    EXPECT_NE(session().inputFor(*front), nullptr);
    EXPECT_EQ(session().inputs().size(), 1u);
    // Counted over both selections: the second one reuses the output attached by the first.
    EXPECT_EQ(session().counters().addOutput, 1);
    expectConsistentPlatformUse();
}

// A failed camera change keeps the previous camera, its catalogue and its applied mode.
struct SelectFailure {
    std::string name;
    std::function<void(EngineTest&, SimPlatform&)> arrange;  // makes selecting the front camera fail
    // Tells an error passed on unchanged from the engine's own CaptureError.
    std::function<bool(const Error&)> expected;
};

class SelectCameraFailure : public EngineTest, public ::testing::WithParamInterface<SelectFailure> {};

TEST_P(SelectCameraFailure, KeepsThePreviousCamera) {
    ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    ASSERT_FALSE(preview(k1080p30));
    // From here on the counters show only what the failing selection does to the back camera.
    back->resetCounters();
    GetParam().arrange(*this, platform);

    const auto result = selectCamera(CameraPosition::front);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(GetParam().expected(result.error())) << result.error().description;

    EXPECT_NE(session().inputFor(*back), nullptr);
    // Looked up afresh, because a case may have removed the front camera or put another in its
    // place. With none there, the lookup is null and there is nothing to check.
    if (const auto newCamera = platform.camera(CameraPosition::front)) {
        EXPECT_EQ(session().inputFor(*newCamera), nullptr);
    }
    EXPECT_TRUE(back->counters().untouched());
    expectConsistentPlatformUse();

    // Catalogue and applied mode are the back camera's still: the same mode is not applied again,
    // and a mode only the back camera offers is still known.
    EXPECT_FALSE(preview(k1080p30));
    EXPECT_TRUE(back->counters().untouched());
    EXPECT_FALSE(preview(k4k30));
    EXPECT_EQ(back->activeFormat(), back->format(2));
}

// Must reach the caller as it is, not turned into CaptureError::unavailable.
const Error kInputError = simError("Cannot use Front Camera.", -11852);

INSTANTIATE_TEST_SUITE_P(
    Causes, SelectCameraFailure,
    ::testing::Values(
        SelectFailure{"NoCameraAtThatPosition",
                      [](EngineTest&, SimPlatform& sim) { sim.removeCamera(CameraPosition::front); },
                      [](const Error& e) {
                          return isCaptureError(e, CaptureError::unavailable) &&
                                 e.description == "The selected camera or recording format isn\u2019t available.";
                      }},
        SelectFailure{"InputCannotBeCreated",
                      [](EngineTest&, SimPlatform& sim) {
                          sim.camera(CameraPosition::front)->failInputCreation(kInputError);
                      },
                      [](const Error& e) { return e == kInputError; }},
        SelectFailure{"NoModeOffered",
                      [](EngineTest&, SimPlatform& sim) {
                          // Neither format yields a mode. The 1920x1080 one has a fixed frame
                          // duration of 1001/30000 s, about 29.97 frames per second, which is not
                          // one of the whole rates the catalogue lists.
                          sim.addCamera(CameraPosition::front,
                                        {FormatSpec{4032, 3024, {rateRange(1, 30)}, false, false},
                                         FormatSpec{1920, 1080, {platform::sim::fixedRange({1001, 30000})}}});
                      },
                      [](const Error& e) { return isCaptureError(e, CaptureError::unavailable); }},
        SelectFailure{"SessionRefusesTheInput",
                      [](EngineTest&, SimPlatform& sim) {
                          // The latest of these failures: the camera exists, opens and offers
                          // modes, and only the session turns it down. By then the back camera's
                          // input has been taken out and has to be put back.
                          sim.session().refuseDevice(sim.camera(CameraPosition::front)->uniqueID());
                      },
                      [](const Error& e) { return isCaptureError(e, CaptureError::unavailable); }}),
    CaseName{});

// The old input is taken out before the new one is tried. When the session refuses the new one and
// then the old one as well, the engine must end with no camera at all and not go on as if the back
// camera were still selected.
TEST_F(EngineTest, RefusedInputWithoutRoomForTheOldCameraLeavesNoCamera) {
    ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    session().refuseDevice(front->uniqueID());
    // Refusing a device that is already attached does not remove it. It matters only when the
    // engine tries to add it again.
    session().refuseDevice(back->uniqueID());

    const auto result = selectCamera(CameraPosition::front);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(isCaptureError(result.error(), CaptureError::unavailable));
    EXPECT_TRUE(session().inputs().empty());
    expectConsistentPlatformUse();
    // Without a camera in the session nothing can be previewed.
    EXPECT_TRUE(isUnavailable(preview(k1080p30)));
}

// The first selection adds an input and an output. If the output is refused, the input must not
// stay behind, or the session would hold a camera the engine does not count as selected.
TEST_F(EngineTest, RefusedOutputFailsTheFirstSelectionAndTakesTheInputOutAgain) {
    session().setRefusesOutput(true);
    const auto result = selectCamera(CameraPosition::back);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(isCaptureError(result.error(), CaptureError::unavailable));
    EXPECT_TRUE(session().inputs().empty());
    EXPECT_TRUE(session().outputs().empty());
    expectConsistentPlatformUse();
    EXPECT_TRUE(isUnavailable(preview(k1080p30))) << "no camera was selected";
    EXPECT_TRUE(back->counters().untouched());

    // The failure leaves nothing that blocks a later attempt: the same selection now attaches the
    // output.
    session().setRefusesOutput(false);
    ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    EXPECT_EQ(session().outputs().size(), 1u);
}

// Equal shortest and longest durations, both 1/30 s here, hold the device at one rate. The format
// and both durations are set under a single lock, which is released again.
TEST_F(EngineTest, PreviewAppliesTheCatalogueFormatWithBothDurationsAndRuns) {
    ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    EXPECT_FALSE(preview(k1080p30));

    EXPECT_EQ(back->activeFormat(), back->format(1));
    EXPECT_EQ(back->activeVideoMinFrameDuration(), (MediaTime{1, 30}));
    EXPECT_EQ(back->activeVideoMaxFrameDuration(), (MediaTime{1, 30}));
    const auto& device = back->counters();
    EXPECT_EQ(device.lock, 1);
    EXPECT_EQ(device.unlock, 1);
    EXPECT_EQ(device.setActiveFormat, 1);
    EXPECT_EQ(device.setMinFrameDuration, 1);
    EXPECT_EQ(device.setMaxFrameDuration, 1);
    EXPECT_TRUE(session().isRunning());
    EXPECT_EQ(session().counters().startRunning, 1);
    expectConsistentPlatformUse();
}

// Value and timescale are compared separately, so an equal fraction such as 2/48 would not pass
// for 1/24. Each rate differs from the one before, so no preview in the loop is skipped as already
// applied.
TEST_F(EngineTest, FrameDurationIsExactlyOneOverTheRate) {
    ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    for (const std::int32_t fps : {1, 24, 25, 60, 120}) {
        EXPECT_FALSE(preview(VideoMode{{1280, 720}, fps}));
        // Exact: 1/24 s, not the 1001/24000 s of 23.976.
        EXPECT_EQ(back->activeVideoMinFrameDuration().value, 1) << fps;
        EXPECT_EQ(back->activeVideoMinFrameDuration().timescale, fps);
        EXPECT_EQ(back->activeVideoMaxFrameDuration().value, 1) << fps;
        EXPECT_EQ(back->activeVideoMaxFrameDuration().timescale, fps);
    }
}

// The counters start again after the first preview, so they show that the second one neither locks
// the device nor opens a session configuration nor starts the session again.
TEST_F(EngineTest, SecondIdenticalPreviewTouchesNothing) {
    ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    ASSERT_FALSE(preview(k1080p60));
    back->resetCounters();
    session().resetCounters();

    EXPECT_FALSE(preview(k1080p60));
    EXPECT_TRUE(back->counters().untouched());
    EXPECT_EQ(session().counters().beginConfiguration, 0);
    EXPECT_EQ(session().counters().startRunning, 0);
}

// The engine's memory of the applied mode is not enough to skip the work: the device must still be
// running it. The counterpart is SecondIdenticalPreviewTouchesNothing.
TEST_F(EngineTest, PreviewAppliesAgainWhenTheDeviceNoLongerRunsTheMode) {
    ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    ASSERT_FALSE(preview(k1080p30));

    struct Drift {
        platform::FormatRef format;
        MediaTime min;
        MediaTime max;
    };
    // Each entry departs from 1080p30 in one property: the format, then the shortest duration
    // (1/60), then the longest (1/15). An engine that left out one of the three comparisons would
    // fail on exactly that entry. Each pass ends with 1080p30 restored, ready for the next.
    for (const Drift& drift : {Drift{back->format(0), {1, 30}, {1, 30}}, Drift{back->format(1), {1, 60}, {1, 30}},
                               Drift{back->format(1), {1, 30}, {1, 15}}}) {
        back->resetActive(drift.format, drift.min, drift.max);
        back->resetCounters();
        EXPECT_FALSE(preview(k1080p30));
        EXPECT_EQ(back->counters().setActiveFormat, 1);
        EXPECT_EQ(back->activeFormat(), back->format(1));
        EXPECT_EQ(back->activeVideoMinFrameDuration(), (MediaTime{1, 30}));
        EXPECT_EQ(back->activeVideoMaxFrameDuration(), (MediaTime{1, 30}));
    }
}

// The applied mode belongs to one selection. Keeping it across a new one could make preview skip a
// device that was never set up, as with the front camera below, which is asked for the same
// 1080p30.
TEST_F(EngineTest, NewCameraSelectionForgetsTheAppliedMode) {
    ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    ASSERT_FALSE(preview(k1080p30));
    // The same camera again: its device already runs the mode, yet the mode is applied anew.
    ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    back->resetCounters();
    EXPECT_FALSE(preview(k1080p30));
    EXPECT_EQ(back->counters().setActiveFormat, 1);

    ASSERT_TRUE(selectCamera(CameraPosition::front).ok());
    EXPECT_FALSE(preview(k1080p30));
    EXPECT_EQ(front->counters().setActiveFormat, 1);
    EXPECT_EQ(front->activeFormat(), front->format(1));
}

// Each failure of preview, with what it leaves behind.
struct PreviewFailure {
    std::string name;
    // False leaves the engine without a camera, for the case that previews too early.
    bool selectFirst;
    std::function<void(EngineTest&, SimPlatform&)> arrange;
    VideoMode mode;
    std::function<bool(const Error&)> expected;
    // Depends on how far preview gets: true where the failure comes after the device has been set
    // up.
    bool modeApplied;  // the device runs `mode` afterwards
};

class PreviewFailureTest : public EngineTest, public ::testing::WithParamInterface<PreviewFailure> {};

// Expected back unchanged, both in the LockFails case and in FailedLockKeepsTheAppliedMode.
const Error kLockError = simError("Back Camera is in use by another application.", -11847);

TEST_P(PreviewFailureTest, ReportsTheErrorAndLeavesTheStateAsDescribed) {
    if (GetParam().selectFirst) {
        ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    }
    // Format 0 at 1/120 s is a state that no case asks for, so the checks at the end can tell an
    // applied mode from an untouched device.
    back->resetActive(back->format(0), {1, 120}, {1, 120});
    GetParam().arrange(*this, platform);

    const OptionalError error = preview(GetParam().mode);
    ASSERT_TRUE(error);
    EXPECT_TRUE(GetParam().expected(*error)) << error->description;
    expectConsistentPlatformUse();

    if (GetParam().modeApplied) {
        // The error does not undo the mode: the device keeps the requested format and rate, for
        // example 1/30 s, although preview failed.
        EXPECT_EQ(back->counters().setActiveFormat, 1);
        EXPECT_EQ(back->activeVideoMinFrameDuration(), (MediaTime{1, GetParam().mode.fps}));
    } else {
        EXPECT_EQ(back->counters().changes(), 0);
        EXPECT_EQ(back->activeFormat(), back->format(0));
        EXPECT_EQ(back->activeVideoMinFrameDuration(), (MediaTime{1, 120}));
    }
}

// The cases follow the path of preview. Without a camera, with an unknown mode (1920x1080 stops at
// 60, so 240 is not offered) or without the lock, it ends before the device changes. A session
// that does not run and a missing video connection are noticed only after the mode has been
// applied.
INSTANTIATE_TEST_SUITE_P(
    Causes, PreviewFailureTest,
    ::testing::Values(
        PreviewFailure{"NoCameraSelected", false, [](EngineTest&, SimPlatform&) {}, k1080p30,
                       [](const Error& e) { return isCaptureError(e, CaptureError::unavailable); }, false},
        PreviewFailure{"ModeNotOffered", true, [](EngineTest&, SimPlatform&) {}, VideoMode{{1920, 1080}, 240},
                       [](const Error& e) { return isCaptureError(e, CaptureError::unavailable); }, false},
        PreviewFailure{"LockFails", true,
                       [](EngineTest&, SimPlatform& sim) { sim.camera(CameraPosition::back)->failLocking(kLockError); },
                       k1080p30, [](const Error& e) { return e == kLockError; }, false},
        PreviewFailure{"SessionDoesNotRun", true,
                       [](EngineTest&, SimPlatform& sim) { sim.session().setRunsAfterStart(false); }, k1080p30,
                       [](const Error& e) { return isCaptureError(e, CaptureError::unavailable); }, true},
        PreviewFailure{"NoVideoConnection", true,
                       [](EngineTest&, SimPlatform& sim) { sim.movieOutput().setHasVideoConnection(false); },
                       k1080p30, [](const Error& e) { return isCaptureError(e, CaptureError::unavailable); }, true}),
    CaseName{});

// A mode counts as applied only once the device has taken it. Had the failed 1080p60 been noted,
// or the note of 1080p30 been dropped, the last preview would set up the device again for nothing.
TEST_F(EngineTest, FailedLockKeepsTheAppliedMode) {
    ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    ASSERT_FALSE(preview(k1080p30));
    back->failLocking(kLockError);
    EXPECT_EQ(preview(k1080p60), kLockError);

    // The engine still knows 1080p30 is applied: going back to it touches nothing.
    back->failLocking(std::nullopt);
    back->resetCounters();
    EXPECT_FALSE(preview(k1080p30));
    EXPECT_TRUE(back->counters().untouched());
}

// An interruption queues one task, which looks at the state when it runs. With no recording to end
// and the session still running, it has nothing to stop.
TEST_F(EngineTest, InterruptionWithoutRecordingLeavesTheSessionRunning) {
    ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    ASSERT_FALSE(preview(k1080p30));

    session().interrupt();
    EXPECT_EQ(platform.captureQueue().pending(), 1u) << "the handler only queues a stop";
    drain();
    EXPECT_TRUE(session().isRunning());
    EXPECT_EQ(session().counters().stopRunning, 0);
    EXPECT_EQ(output().stopRecordingCalls(), 0);
}

// The owner hears that the preview is gone only when the interruption really stopped the session
// and no recording was under way (that one ends through onFinished).
TEST_F(EngineTest, InterruptionThatStopsThePreviewIsReportedOnce) {
    int lost = 0;
    engine->onPreviewLost = [&] { ++lost; };
    ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
    ASSERT_FALSE(preview(k1080p30));

    session().interrupt();  // the session goes on running
    drain();
    EXPECT_EQ(lost, 0);

    // Plays a system that has really stopped the session. The engine is not told by this alone and
    // hears of it through the interruption that follows.
    session().setRunning(false);
    session().interrupt();
    EXPECT_EQ(lost, 0) << "only on the main queue";
    drain();
    EXPECT_EQ(lost, 1);

    // The device still runs 1080p30, so the mode alone would give no reason to act. Preview must
    // look at the session too and start it again.
    ASSERT_FALSE(preview(k1080p30)) << "a new preview starts the session again";
    EXPECT_TRUE(session().isRunning());
    EXPECT_EQ(lost, 1);
}

// The registration ends with the engine. The weak pointer expires at once only if the handler
// holds no owning reference, and an interruption afterwards finds no observer and queues nothing.
TEST_F(EngineTest, DestructionRemovesTheInterruptionRegistration) {
    std::weak_ptr<CaptureEngine> weak = engine;
    engine.reset();
    EXPECT_TRUE(weak.expired()) << "the interruption handler must not keep the engine alive";
    EXPECT_EQ(session().interruptionObserverCount(), 0u);

    session().interrupt();
    EXPECT_EQ(platform.captureQueue().pending(), 0u);
    // Neither count can be negative, so a sum of 0 means that neither call was made.
    EXPECT_EQ(session().counters().startRunning + session().counters().stopRunning, 0)
        << "the session is left as it was";
}

// A queued task owns the engine, so a caller may let go of it right after asking and still get its
// answer.
TEST_F(EngineTest, QueuedWorkKeepsTheEngineUntilItHasRun) {
    std::vector<bool> answered;
    engine->selectCamera(CameraPosition::back, [&](auto result) { answered.push_back(result.ok()); });
    std::weak_ptr<CaptureEngine> weak = engine;
    engine.reset();
    EXPECT_FALSE(weak.expired());

    // The engine goes with the last task that held it, on the capture queue.
    EXPECT_TRUE(platform.captureQueue().runOne());
    // The engine is destroyed here, while its answer still waits on the main queue. The answer
    // must therefore carry all it needs and not reach back into the engine.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(session().interruptionObserverCount(), 0u);
    main.runAll();
    EXPECT_EQ(answered, std::vector<bool>{true});
}

}  // namespace
}  // namespace velvane::engine::test
