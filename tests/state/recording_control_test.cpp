// The recording cycle of the recorder state: record(), stop(suspend:), the engine's start and finish
// callbacks, the idle timer, the "Finish video" background task, the backlight behind the black
// screen and the sleep inhibitor.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <string>

#include "recordings/clip_store.h"
#include "state/options.h"
#include "tests/state/state_test_support.h"

namespace velvane::statetest {
namespace {

using platform::ApplicationState;
using platform::RecordPermission;

// Drives a recorder state against a world of fakes and checks each step of a recording. Work that
// the state queues runs only when a test drains it, and the engine's start and finish are
// delivered by hand, so a test can look at the phase between any two steps. The usual path is
// Ready, Starting once record() is accepted, Recording once the start is confirmed, Saving after a
// stop, and Ready again on the finish. Tests of one path use this fixture; tables that vary a
// phase, an answer or a way out have their own parameterised fixtures beside it, on the same base.
class RecordingControlTest : public RecorderTest {};

// A row of a table of cases: the test's name and what it does to the recorder.
struct RecorderStep {
    // Becomes part of the test's name through rowName, so it has to be unique within its table and
    // may hold only letters, digits and underscores.
    const char* name;
    // A failed ASSERT inside this function leaves only the function: GoogleTest records the
    // failure, but the test body that called it carries on.
    std::function<void(RecorderTest&, state::RecorderState&)> run;
};

// Names each test of a table after its row.
template <class Row>
std::string rowName(const ::testing::TestParamInfo<Row>& param) {
    return param.param.name;
}

// MARK: the phase-transition table

TEST_F(RecordingControlTest, RecordPassingItsChecksStartsTheEngine) {
    auto& state = ready();
    world.fakes.idleTimer.disabled = false;

    bool result = false;
    state.record([&](bool started) { result = started; });

    // These checks come before the drain on purpose: the completion, the phase and the idle timer
    // are settled inside record() itself, and only the engine's own start waits in the queue.
    EXPECT_TRUE(result);
    EXPECT_EQ(state.phase(), Phase::Starting);
    EXPECT_FALSE(state.configuring());
    EXPECT_EQ(world.fakes.idleTimer.sets, std::vector<bool>{true});
    drain();
    // ASSERT rather than EXPECT, because the next line takes the first element of the recordings
    // and needs one to be there.
    ASSERT_EQ(output().startRecordingCalls(), 1);
    EXPECT_EQ(output().recordings().front().file.extension(), ".mov");
    EXPECT_EQ(world.platform.camera(platform::CameraPosition::back)->activeFormat()->dimensions().width, 1920);
}

TEST_F(RecordingControlTest, StartConfirmedWhileStartingMovesToRecording) {
    ready();
    // Starting lasts until the output confirms, however much queued work runs, so the confirmation
    // below is the one thing that can move the phase.
    reach(Phase::Starting);
    confirmStart();
    EXPECT_EQ(world.state->phase(), Phase::Recording);
}

// The launcher's "Start recording": the first preview starts a recording, as a tap on Record would,
// and only that one.
TEST_F(RecordingControlTest, RecordWhenReadyRecordsOnceTheFirstPreviewRuns) {
    world.addStandardCameras();
    world.fakes.camera.status = platform::AuthorizationStatus::authorized;
    auto& state = world.makeState();
    // Called before prepare(), this can only leave a request behind; the preview that prepare()
    // brings up is what acts on it.
    state.recordWhenReady();
    EXPECT_EQ(state.phase(), Phase::Ready) << "nothing before the preview";
    state.prepare();
    drain();
    EXPECT_EQ(state.phase(), Phase::Starting);
    ASSERT_EQ(output().startRecordingCalls(), 1);
    EXPECT_EQ(world.platform.camera(platform::CameraPosition::back)->activeFormat()->dimensions().width, 1920)
        << "the default mode";
    // The recording is taken through its whole cycle, because only a state that is Ready again,
    // with a new preview, could show a request that was not used up.
    confirmStart();
    state.stop(false);
    drain();
    finishRecording();
    ASSERT_EQ(state.phase(), Phase::Ready);

    // The preview that comes back after the recording (or a sheet) records nothing.
    state.prepare();
    drain();
    EXPECT_TRUE(state.previewReady());
    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_EQ(output().startRecordingCalls(), 1);
}

TEST_F(RecordingControlTest, RecordWhenReadyAfterAFailedPreviewNeverRecords) {
    world.fakes.camera.status = platform::AuthorizationStatus::authorized;
    auto& state = world.makeState();  // no camera yet
    state.recordWhenReady();
    // With no camera this attempt ends without a preview, and the request has to end with it. If
    // it were kept, the successful preview further down would start a recording long after the
    // user asked.
    state.prepare();
    drain();
    EXPECT_FALSE(state.previewReady());
    // The camera comes; the user opens the window's preview again: no surprise recording.
    world.addStandardCameras();
    state.prepare();
    drain();
    EXPECT_TRUE(state.previewReady());
    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_EQ(output().startRecordingCalls(), 0);
}

TEST_F(RecordingControlTest, RecordWhenReadyLeavesARecordingUnderWayAlone) {
    auto& state = ready();
    beginRecording();
    confirmStart();
    // A request made during a recording must be dropped, not kept for later. The check that
    // matters is at the end of the test, where the state is Ready, a fresh preview runs and the
    // start count is still 1.
    state.recordWhenReady();
    state.prepare();  // returns at its guard: not ready
    drain();
    EXPECT_EQ(state.phase(), Phase::Recording);
    EXPECT_EQ(output().startRecordingCalls(), 1);
    // Nor once that recording is over.
    state.stop(false);
    drain();
    finishRecording();
    state.prepare();
    drain();
    EXPECT_TRUE(state.previewReady());
    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_EQ(output().startRecordingCalls(), 1);
}

// The launcher's "Start recording" reaching a window that already runs (a second velvane --record).
class RecordOnRequestWhileBusyTest : public RecorderTest, public ::testing::WithParamInterface<Phase> {};

TEST_P(RecordOnRequestWhileBusyTest, ARecordingUnderWayOrBeingSavedGetsNoSecond) {
    auto& state = ready();
    reach(GetParam());
    state.recordOnRequest();
    drain();
    // Draining does not confirm a start, so even the Starting row is expected to stay exactly
    // where it was.
    EXPECT_EQ(state.phase(), GetParam());
    EXPECT_EQ(output().startRecordingCalls(), 1);
    // Nor once it is over: the preview that comes back records nothing.
    if (state.phase() == Phase::Starting) confirmStart();
    if (state.phase() == Phase::Recording) {
        state.stop(false);
        drain();
    }
    finishRecording();
    ASSERT_EQ(state.phase(), Phase::Ready);
    state.prepare();
    drain();
    EXPECT_TRUE(state.previewReady());
    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_EQ(output().startRecordingCalls(), 1);
}

INSTANTIATE_TEST_SUITE_P(Phases, RecordOnRequestWhileBusyTest,
                         ::testing::Values(Phase::Starting, Phase::Recording, Phase::Saving),
                         [](const ::testing::TestParamInfo<Phase>& param) {
                             // Ready is not among the values above. Its case keeps the switch
                             // complete over the phases, and the return after the switch gives the
                             // function a result on the path that leaves it by the break.
                             switch (param.param) {
                             case Phase::Starting: return "Starting";
                             case Phase::Recording: return "Recording";
                             case Phase::Saving: return "Saving";
                             case Phase::Ready: break;
                             }
                             return "Ready";
                         });

TEST_F(RecordingControlTest, RecordOnRequestWithThePreviewRunningRecordsOnce) {
    auto& state = ready();
    state.recordOnRequest();
    // With a preview already running, the request acts at once, before any queued work runs.
    EXPECT_EQ(state.phase(), Phase::Starting);
    state.recordOnRequest();  // asked again before the engine confirmed
    drain();
    EXPECT_EQ(output().startRecordingCalls(), 1);
    confirmStart();
    state.recordOnRequest();
    drain();
    EXPECT_EQ(state.phase(), Phase::Recording);
    EXPECT_EQ(output().startRecordingCalls(), 1);
}

TEST_F(RecordingControlTest, RecordOnRequestWhileTheCameraIsSetUpRecordsWithItsPreview) {
    auto& state = ready();
    // Selecting a camera sets configuring straight away and leaves the real work queued, which
    // gives the moment this test needs: phase Ready, but no preview to record from yet.
    state.selectCamera(platform::CameraPosition::front);  // not drained: the front camera is on its way
    ASSERT_TRUE(state.configuring());
    state.recordOnRequest();
    EXPECT_EQ(state.phase(), Phase::Ready);
    // One drain does both halves: it finishes setting up the front camera, and the preview that
    // results takes up the waiting request and starts the recording.
    drain();
    EXPECT_EQ(state.phase(), Phase::Starting);
    EXPECT_EQ(output().startRecordingCalls(), 1);
    EXPECT_EQ(state.position(), platform::CameraPosition::front);
}

TEST_F(RecordingControlTest, RecordOnRequestWithoutAPreviewRecordsWithTheNextOne) {
    world.addStandardCameras();
    world.fakes.camera.status = platform::AuthorizationStatus::authorized;
    auto& state = world.makeState();  // the window not shown yet, or in the background
    state.recordOnRequest();
    // Draining first shows that the request waits for a preview and does not time out or start by
    // itself when the queue runs empty.
    drain();
    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_EQ(output().startRecordingCalls(), 0);
    state.prepare();  // the window comes to the front
    drain();
    EXPECT_EQ(state.phase(), Phase::Starting);
    EXPECT_EQ(output().startRecordingCalls(), 1);
}

TEST_F(RecordingControlTest, RecordOnRequestDuringTheMicrophonePromptIsThatRecording) {
    auto& state = ready();
    state.setSound(true);
    world.fakes.microphone.permission = RecordPermission::undetermined;
    state.record();
    // Phase Ready with configuring set looks just like a camera being set up, as in the test
    // above, where a request is kept for the next preview. Here a recording is already on its way,
    // so the request must count as that one and leave nothing pending.
    ASSERT_TRUE(state.configuring());
    state.recordOnRequest();
    world.fakes.microphone.answer(true);
    drain();
    ASSERT_EQ(state.phase(), Phase::Starting);
    confirmStart();
    state.stop(false);
    drain();
    finishRecording();
    // A mode chosen afterwards brings a preview that must not record a second time.
    state.choose(k720p60);
    drain();
    EXPECT_TRUE(state.previewReady());
    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_EQ(output().startRecordingCalls(), 1);
}

class StartedOutsideStartingTest : public RecorderTest, public ::testing::WithParamInterface<Phase> {};

// The engine announces a start only after `starting`; the callback itself must still leave every
// other phase alone (for `saving`, a stop requested in between).
TEST_P(StartedOutsideStartingTest, LeavesThePhase) {
    auto& state = ready();
    reach(GetParam());
    // Created after the phase is reached, so that it counts the notifications of the callback
    // alone and not those of getting there.
    Notifications notes(state);

    // Calls the callback directly instead of going through the output, because the engine itself
    // would not announce a start in these phases.
    state.engine().onStarted();

    EXPECT_EQ(state.phase(), GetParam());
    EXPECT_EQ(notes.total(), 0);
}

// Starting is left out because it is the one phase in which this callback does move the state.
INSTANTIATE_TEST_SUITE_P(Phases, StartedOutsideStartingTest,
                         ::testing::Values(Phase::Ready, Phase::Recording, Phase::Saving),
                         ::testing::PrintToStringParamName());

// One row is a stop requested in a given phase, with the phase and the number of background tasks
// expected immediately after the call, before any queued work has run.
struct StopCase {
    const char* name;
    Phase from;
    bool suspend;
    Phase to;
    std::size_t tasks;  // "Finish video" tasks begun
};

class StopTest : public RecorderTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, FollowsTheTable) {
    const StopCase& c = GetParam();
    auto& state = ready();
    reach(c.from);
    // Taken before the stop, so that the Recording case can check for exactly one more call
    // whatever it took to reach the phase.
    const int stopsBefore = output().stopRecordingCalls();

    state.stop(c.suspend);
    EXPECT_EQ(state.phase(), c.to);
    // Checked before the drain: the task has to be open by the time stop() returns, since a
    // process going to the background may not get to run its queue without it.
    EXPECT_EQ(world.fakes.backgroundTasks.tasks.size(), c.tasks);
    if (c.tasks == 1) {
        EXPECT_EQ(world.fakes.backgroundTasks.tasks.front().name, "Finish video");
    }
    drain();

    // The engine's stop was called in every case; how that shows depends on the phase.
    switch (c.from) {
    case Phase::Ready:
        // The phase does not change in Ready, so the running session is the only thing that tells
        // the two kinds of stop apart.
        EXPECT_EQ(session().isRunning(), !c.suspend) << "a suspending stop in ready stops the session";
        break;
    case Phase::Recording:
        EXPECT_EQ(output().stopRecordingCalls(), stopsBefore + 1);
        break;
    case Phase::Starting:
    case Phase::Saving:
        // The output is told when the start arrives (starting) or was told already (saving); a
        // suspending stop shows when the file is finished: the session stops with it.
        if (c.from == Phase::Starting) {
            // A stop during Starting does not withdraw the start: it is still outstanding at the
            // output, and deliverStart() returns true because there was one to deliver. The engine
            // must absorb it, or the state would go back from Saving to Recording.
            ASSERT_TRUE(output().deliverStart());
            drain();
            EXPECT_EQ(state.phase(), Phase::Saving) << "no onStarted after a stop";
        }
        finishRecording();
        // In the SavingSuspend row the recording was already stopping when the suspending stop
        // came. The session still ends with the file, so a later stop can add the suspension to
        // one under way.
        EXPECT_EQ(session().isRunning(), !c.suspend);
        break;
    }
}

// The four phases, each with and without suspending. A task is expected only where a suspending
// stop is also what moves the phase to Saving: from Ready there is nothing to finish, and in
// Saving a further stop opens none.
INSTANTIATE_TEST_SUITE_P(
    Phases, StopTest,
    ::testing::Values(StopCase{"StartingNoSuspend", Phase::Starting, false, Phase::Saving, 0},
                      StopCase{"StartingSuspend", Phase::Starting, true, Phase::Saving, 1},
                      StopCase{"RecordingNoSuspend", Phase::Recording, false, Phase::Saving, 0},
                      StopCase{"RecordingSuspend", Phase::Recording, true, Phase::Saving, 1},
                      StopCase{"ReadyNoSuspend", Phase::Ready, false, Phase::Ready, 0},
                      StopCase{"ReadySuspend", Phase::Ready, true, Phase::Ready, 0},
                      StopCase{"SavingNoSuspend", Phase::Saving, false, Phase::Saving, 0},
                      StopCase{"SavingSuspend", Phase::Saving, true, Phase::Saving, 0}),
    rowName<StopCase>);

// Every phase goes back to ready on the finish callback, by the paths the engine produces.
TEST_F(RecordingControlTest, FinishFromSavingSavesTheClip) {
    auto& state = ready();
    // Planted before the recording, so that the check for no error below proves that a good
    // recording clears an old one, and not merely that none was ever set.
    state.setRecordingError(QString::fromUtf8("an old error"));
    reach(Phase::Saving);
    finishRecording();

    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_EQ(state.message(), kSavedText);
    EXPECT_FALSE(state.recordingError().has_value());
    ASSERT_EQ(state.clips().size(), 1u);
    // The state's list has to match a fresh reading of the documents folder, in content and in
    // order, so the finish must refresh it once the file is there.
    EXPECT_EQ(state.clips(), recordings::clips(world.documents.documents()));
    EXPECT_EQ(state.clips().front().url.extension(), ".mov");
}

TEST_F(RecordingControlTest, FailedStartGoesFromStartingToReadyWithTheError) {
    auto& state = ready();
    // Removes the device but leaves the permission as it is. record() therefore passes its own
    // checks and reports Starting, and the failure appears only when the queued work looks for a
    // microphone.
    world.platform.removeMicrophone();
    state.setSound(true);
    state.record();
    EXPECT_EQ(state.phase(), Phase::Starting);
    drain();
    EXPECT_EQ(state.phase(), Phase::Ready);

    EXPECT_EQ(state.message(), kNoMicrophoneText);
    EXPECT_EQ(state.recordingError(), kNoMicrophoneText);
    // The output was never asked to record, so the way back to Ready cannot depend on a finish
    // event from it; a failed start has to report its own end.
    EXPECT_EQ(output().startRecordingCalls(), 0);
}

TEST_F(RecordingControlTest, InterruptionGoesFromRecordingToReady) {
    auto& state = ready();
    reach(Phase::Recording);

    // The session is interrupted but not stopped here, so after the finish the preview can go on
    // without being set up again.
    session().interrupt();
    drain();
    EXPECT_EQ(state.phase(), Phase::Recording) << "only the finish event ends it";
    finishRecording();

    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_EQ(state.message(), kSavedText);
    EXPECT_TRUE(world.fakes.backgroundTasks.tasks.empty());
    EXPECT_TRUE(session().isRunning()) << "an interruption does not suspend";
}

// A camera that dies under the preview: Record goes off and the status line says so; choosing a
// mode again (or coming back to the window) brings the preview back and clears the message.
TEST_F(RecordingControlTest, PreviewLostDisablesRecordAndSaysSo) {
    auto& state = ready();
    ASSERT_TRUE(state.previewReady());
    // The session has to be down before the interruption is announced. With the session still
    // running, as in the test above, an interruption does not by itself take the preview away.
    session().setRunning(false);
    session().interrupt();
    drain();
    EXPECT_FALSE(state.previewReady());
    EXPECT_EQ(state.message(), kUnavailableText);
    EXPECT_EQ(state.phase(), Phase::Ready);

    // Starts as true, so that the false expected below can only have come from the completion.
    bool started = true;
    state.record([&](bool ok) { started = ok; });
    drain();
    EXPECT_FALSE(started) << "Record is refused without a preview";
    EXPECT_EQ(output().startRecordingCalls(), 0);

    state.prepare();  // as when a sheet closes or the window comes back
    drain();
    EXPECT_TRUE(state.previewReady());
    EXPECT_EQ(state.message(), QString());
}

TEST_F(RecordingControlTest, RecordingEndingWithAnErrorShowsItInMessageAndAlert) {
    auto& state = ready();
    reach(Phase::Recording);
    finishRecording(platform::sim::recordingError(std::nullopt));

    // The expected text is taken from the same simulated error, so the test does not depend on its
    // wording. The check below rules out an empty text, which would make the comparisons hold even
    // if no error were shown.
    const QString text = QString::fromStdString(platform::sim::recordingError(std::nullopt).description);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_EQ(state.message(), text);
    EXPECT_EQ(state.recordingError(), text);
    EXPECT_TRUE(state.clips().empty());
}

TEST_F(RecordingControlTest, FinishInReadyStillRunsTheFinishSteps) {
    auto& state = ready();
    Notifications notes(state);
    // An outcome left at its defaults counts as a recording saved without an error, hence the
    // saved message below.
    state.engine().onFinished(engine::RecordingOutcome{});

    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_EQ(state.message(), kSavedText);
    // The notification is sent once although the phase was Ready already, so observers must not
    // take it to mean that the value changed.
    EXPECT_EQ(notes["phase"], 1);
    EXPECT_EQ(notes["clips"], 1);
    EXPECT_TRUE(world.fakes.idleTimer.sets.empty()) << "no recording saved the idle timer";
    EXPECT_EQ(world.fakes.backgroundTasks.totalEndCalls(), 0);
}

TEST_F(RecordingControlTest, FinishAfterTheStateIsGoneDoesNothing) {
    ready();
    world.fakes.idleTimer.disabled = false;
    reach(Phase::Recording);
    world.state->stop(true);
    ASSERT_EQ(world.fakes.backgroundTasks.openCount(), 1u);
    // Counted after the recording has disabled the timer, so that any further entry could only
    // come from a callback arriving after the state is gone.
    const std::size_t idleSets = world.fakes.idleTimer.sets.size();
    // A weak pointer watches the engine without keeping it alive; a shared one would make the
    // check below hold for the wrong reason.
    std::weak_ptr<engine::CaptureEngine> engine = world.state->engine().shared_from_this();

    // From here the engine outlives the state whose callbacks it holds. Both the finish and the
    // task's expiry must notice that the state is gone instead of reaching into it.
    world.state.reset();
    ASSERT_FALSE(engine.expired()) << "the pending recording keeps the engine";
    finishRecording();

    EXPECT_EQ(world.fakes.idleTimer.sets.size(), idleSets) << "the idle timer was not touched";
    EXPECT_TRUE(world.fakes.idleTimer.disabled);
    EXPECT_EQ(world.fakes.backgroundTasks.totalEndCalls(), 0);
    // Its expiry finds nothing either.
    world.fakes.backgroundTasks.expire(world.fakes.backgroundTasks.tasks.front().identifier);
    // The expiry is handled on a queue, so without this drain the last check would pass before the
    // handler had run.
    drain();
    EXPECT_EQ(world.fakes.backgroundTasks.totalEndCalls(), 0);
}

TEST_F(RecordingControlTest, StopWhileStartingNeverSeesOnStarted) {
    auto& state = ready();
    reach(Phase::Starting);
    state.stop(false);
    drain();
    // The start was still outstanding after the stop; without this check the test could pass with
    // no late start delivered at all.
    ASSERT_TRUE(output().deliverStart());
    drain();
    EXPECT_EQ(state.phase(), Phase::Saving);
    finishRecording();
    EXPECT_EQ(state.phase(), Phase::Ready);
}

// MARK: record()

// Each row arranges a state in which record() must refuse.
using RecordGuardCase = RecorderStep;

class RecordGuardTest : public RecorderTest, public ::testing::WithParamInterface<RecordGuardCase> {};

TEST_P(RecordGuardTest, ReturnsFalseAndChangesNothing) {
    world.addStandardCameras();
    auto& state = world.makeState();
    // Sound on with the permission denied works as a tripwire. A record() that got past its guard
    // would read the permission, turn the sound off and put the declined notice in the status
    // line, and the checks below look at all three.
    state.setSound(true);
    world.fakes.microphone.permission = RecordPermission::denied;
    GetParam().run(*this, state);
    const Phase phase = state.phase();
    const bool configuring = state.configuring();
    const QString message = state.message();
    const std::size_t idleSets = world.fakes.idleTimer.sets.size();
    // Watches only from here, after the row has arranged its state, since the arranging sends
    // notifications of its own.
    Notifications notes(state);

    // An optional tells a completion that was never called from one that was called with false.
    // Nothing is drained before the check, so the refusal has to be reported within the call.
    std::optional<bool> result;
    state.record([&](bool started) { result = started; });

    EXPECT_EQ(result, false);
    EXPECT_EQ(notes.total(), 0) << "configuring is not even set";
    EXPECT_EQ(state.phase(), phase);
    EXPECT_EQ(state.configuring(), configuring);
    EXPECT_EQ(state.message(), message);
    EXPECT_TRUE(state.sound());
    EXPECT_EQ(world.fakes.microphone.permissionReads, 0);
    EXPECT_EQ(world.fakes.idleTimer.sets.size(), idleSets);
}

INSTANTIATE_TEST_SUITE_P(
    Guards, RecordGuardTest,
    ::testing::Values(
        RecordGuardCase{"NoPreviewNoSelection", [](RecorderTest&, state::RecorderState&) {}},
        RecordGuardCase{"PreviewFailed",
                        [](RecorderTest& fixture, state::RecorderState& s) {
                            auto& w = fixture;
                            s.prepare();
                            w.world.drain();
                            // The lock fails while the new mode is being applied, which leaves a
                            // mode selected but no preview. That sets this row apart from the
                            // first, where there is neither.
                            w.world.platform.camera(platform::CameraPosition::back)
                                ->failLocking(platform::sim::simError("busy"));
                            s.choose(k720p60);
                            w.world.drain();
                            ASSERT_TRUE(s.selection().has_value());
                            ASSERT_FALSE(s.previewReady());
                        }},
        RecordGuardCase{"Configuring",
                        [](RecorderTest& fixture, state::RecorderState& s) {
                            auto& w = fixture;
                            s.prepare();
                            w.world.drain();
                            // Choosing a mode sets configuring at once and queues the rest.
                            // Draining here would finish the work and lose the state this row is
                            // about.
                            s.choose(k720p60);  // not drained
                            ASSERT_TRUE(s.configuring());
                        }},
        RecordGuardCase{"NotReady",
                        [](RecorderTest& fixture, state::RecorderState& s) {
                            auto& w = fixture;
                            s.prepare();
                            w.world.drain();
                            // Sound goes off for the recording and on again afterwards, because
                            // the test expects the permission never to have been read. Recording
                            // with sound would read it, and a denied permission would also switch
                            // the sound off.
                            s.setSound(false);
                            w.reach(Phase::Recording);
                            s.setSound(true);
                        }}),
    rowName<RecordGuardCase>);

TEST_F(RecordingControlTest, RecordWithoutSoundNeverReadsTheMicrophonePermission) {
    auto& state = ready();
    state.engine().onFinished(engine::RecordingOutcome{});  // leaves "Recording saved." in the status line
    world.fakes.microphone.permission = RecordPermission::denied;

    state.record();
    drain();

    EXPECT_EQ(world.fakes.microphone.permissionReads, 0);
    EXPECT_EQ(world.fakes.microphone.requests, 0);
    // A recording without sound leaves the status line as it found it; the earlier message is
    // there to show that.
    EXPECT_EQ(state.message(), kSavedText);
    EXPECT_EQ(session().inputFor(*world.platform.microphone()), nullptr);
}

TEST_F(RecordingControlTest, RecordWithSoundAndPermissionRecordsWithTheMicrophone) {
    auto& state = ready();
    state.setSound(true);

    state.record();
    drain();

    EXPECT_TRUE(state.sound());
    EXPECT_TRUE(state.message().isEmpty());
    EXPECT_NE(session().inputFor(*world.platform.microphone()), nullptr);
    EXPECT_EQ(output().startRecordingCalls(), 1);
}

TEST_F(RecordingControlTest, RecordWithSoundAndPermissionDeniedRecordsSilently) {
    auto& state = ready();
    state.setSound(true);
    world.fakes.microphone.permission = RecordPermission::denied;

    bool result = false;
    // A denied microphone does not refuse the recording. The completion reports true, while the
    // sound option itself is switched off and the notice explains why.
    state.record([&](bool started) { result = started; });
    drain();

    EXPECT_TRUE(result);
    EXPECT_FALSE(state.sound());
    EXPECT_EQ(state.message(), kMicrophoneDeclinedText);
    // The user has answered before, so the state goes by that answer and does not ask again.
    EXPECT_EQ(world.fakes.microphone.requests, 0);
    EXPECT_EQ(session().inputFor(*world.platform.microphone()), nullptr);
    EXPECT_EQ(output().startRecordingCalls(), 1);
}

// The notice that the microphone was declined shows only while the recording starts; the outcome
// of that recording keeps it as a second line, so the user learns the clip is silent. A later
// recording with the microphone granted shows the outcome alone.
TEST_F(RecordingControlTest, TheFinishKeepsTheNoticeOfADeclinedMicrophone) {
    struct Case {
        const char* name;
        RecordPermission permission;
        bool fails;
        QString message;
    };
    const QString failure = QString::fromStdString(platform::sim::recordingError(std::nullopt).description);
    const std::vector<Case> cases{
        {"declined, saved", RecordPermission::denied, false, kSavedText + "\n" + kMicrophoneDeclinedText},
        {"declined, failed", RecordPermission::denied, true, failure + "\n" + kMicrophoneDeclinedText},
        {"granted, saved", RecordPermission::granted, false, kSavedText},
    };
    // One state serves all rows, and their order matters: the granted row comes last to show that
    // the notice of the silent recordings before it is gone.
    auto& state = ready();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in every round, because a recording with the microphone denied turns the sound
        // off.
        state.setSound(true);
        world.fakes.microphone.permission = c.permission;
        reach(Phase::Recording);
        // One arm is an error and the other std::nullopt, which have no common type; naming the
        // optional type on one side lets the conditional compile.
        finishRecording(c.fails ? platform::OptionalError(platform::sim::recordingError(std::nullopt)) : std::nullopt);
        EXPECT_EQ(state.phase(), Phase::Ready);
        EXPECT_EQ(state.message(), c.message);
        EXPECT_EQ(state.recordingError(), c.fails ? std::optional<QString>(failure) : std::nullopt)
            << "the alert shows the error alone";
    }
}

// A camera slower than its mode: the outcome says so under the rest (the clip is saved all the
// same, so no alert), in whichever words the finish has; a recording that left no clip says nothing
// of its pictures, and the next recording from a camera that keeps up says nothing either.
TEST_F(RecordingControlTest, TheFinishSaysWhenTheCameraWasSlowerThanItsMode) {
    // The figures follow from the rows below: a mode of 30 fps delivered at a share of 1/6 gives
    // 30 / 6 = 5 pictures a second.
    const QString slow = QString::fromUtf8(
        "The camera couldn\u2019t keep up with 30 fps: it delivered about 5 pictures a second. "
        "The clip shows each of them at the time it was taken.");
    const QString failure = QString::fromStdString(platform::sim::recordingError(std::nullopt).description);
    struct Case {
        const char* name;
        double share;
        RecordPermission permission;
        bool fails;
        QString message;
    };
    const std::vector<Case> cases{
        {"slow, saved", 1.0 / 6, RecordPermission::granted, false, kSavedText + "\n" + slow},
        {"slow and silent", 1.0 / 6, RecordPermission::denied, false, kSavedText + "\n" + kMicrophoneDeclinedText + "\n" + slow},
        {"slow, nothing saved", 1.0 / 6, RecordPermission::granted, true, failure},
        {"keeping up", 1.0, RecordPermission::granted, false, kSavedText},
    };
    auto& state = ready();
    // The expected sentence names 30 fps, so a different default mode should fail here and not as
    // a puzzling difference in the text.
    ASSERT_EQ(state.selection()->fps, 30);
    // The delivered share is a setting of the simulated device only, not of the platform's camera
    // interface, so the test has to get at the concrete type.
    auto* camera = dynamic_cast<platform::sim::SimDevice*>(world.platform.defaultVideoDevice(platform::CameraPosition::back).get());
    ASSERT_NE(camera, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->setDeliveredShare(c.share);
        state.setSound(true);
        world.fakes.microphone.permission = c.permission;
        reach(Phase::Recording);
        // Gives the recording a length of three seconds before it finishes. At a share of 1/6 that
        // makes 15 pictures, where 30 fps would have given 90.
        ASSERT_TRUE(output().deliverRecordedTime(std::chrono::seconds(3)));
        finishRecording(c.fails ? platform::OptionalError(platform::sim::recordingError(std::nullopt)) : std::nullopt);
        EXPECT_EQ(state.phase(), Phase::Ready);
        EXPECT_EQ(state.message(), c.message);
        EXPECT_EQ(state.recordingError(), c.fails ? std::optional<QString>(failure) : std::nullopt);
    }
}

// A recording stopped by leaving the foreground ends unseen: its outcome (and the microphone notice)
// stays through the preview that comes up on return, the first the user sees, and only a later
// preview clears it. Stopped in the foreground, the outcome was seen, and the next preview clears it.
TEST_F(RecordingControlTest, TheOutcomeOfARecordingEndedInTheBackgroundStaysUntilSeen) {
    struct Case {
        const char* name;
        bool background;
        RecordPermission permission;
        bool fails;
        QString outcome;
        QString afterReturn;  // the status line once the preview runs again
    };
    const QString failure = QString::fromStdString(platform::sim::recordingError(std::nullopt).description);
    const std::vector<Case> cases{
        {"background, saved", true, RecordPermission::granted, false, kBackgroundSavedText, kBackgroundSavedText},
        {"background, silent", true, RecordPermission::denied, false, kBackgroundSavedText + "\n" + kMicrophoneDeclinedText,
         kBackgroundSavedText + "\n" + kMicrophoneDeclinedText},
        {"background, failed", true, RecordPermission::granted, true, failure, failure},
        {"foreground, saved", false, RecordPermission::granted, false, kSavedText, QString()},
    };
    auto& state = ready();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.setSound(true);
        world.fakes.microphone.permission = c.permission;
        reach(Phase::Recording);
        // The application changes state before the stop, as it would for a window that has gone
        // away; the recording had to begin before that, since record() is refused in the
        // background.
        if (c.background) world.fakes.application.state = ApplicationState::background;
        state.stop(c.background);
        drain();
        finishRecording(c.fails ? platform::OptionalError(platform::sim::recordingError(std::nullopt)) : std::nullopt);
        ASSERT_EQ(state.phase(), Phase::Ready);
        EXPECT_EQ(state.message(), c.outcome);

        // Has to be set back before the next row as well, or the recording that row begins would
        // be refused.
        world.fakes.application.state = ApplicationState::active;
        state.prepare();
        drain();
        ASSERT_TRUE(state.previewReady());
        EXPECT_EQ(state.message(), c.afterReturn) << "the preview on return";

        // Choosing another mode is a simple way to get a second preview. The first one after the
        // return was allowed to keep the outcome, and this one must not.
        state.choose(k720p30);
        drain();
        EXPECT_TRUE(state.message().isEmpty()) << "seen: the next preview clears it";
        // Goes back to the mode the rows started with, so that each begins from the same selection
        // and the next choice of 720p is again a change.
        state.choose(k1080p30);
        drain();
    }
}

class UndeterminedMicrophoneTest : public RecorderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UndeterminedMicrophoneTest, AsksTheUserAndFollowsTheAnswer) {
    const bool granted = GetParam();
    auto& state = ready();
    state.setSound(true);
    world.fakes.microphone.permission = RecordPermission::undetermined;

    std::optional<bool> result;
    state.record([&](bool started) { result = started; });
    EXPECT_EQ(world.fakes.microphone.requests, 1);
    EXPECT_FALSE(result.has_value()) << "record() waits for the answer";
    EXPECT_TRUE(state.configuring());
    EXPECT_EQ(state.phase(), Phase::Ready);

    // Meanwhile the controls are disabled and a second attempt returns at its guard.
    std::optional<bool> second;
    state.record([&](bool started) { second = started; });
    EXPECT_EQ(second, false);
    // prepare() returns before it even reads the camera's permission while the prompt is open, so
    // an unchanged count of reads shows that it did nothing.
    const int reads = world.fakes.camera.statusReads;
    state.prepare();
    EXPECT_EQ(world.fakes.camera.statusReads, reads);

    // The answer only resumes the work; the drain after it carries record() on to Starting, with
    // the microphone attached to the session only if it was granted.
    world.fakes.microphone.answer(granted);
    drain();

    EXPECT_EQ(result, true);
    EXPECT_FALSE(state.configuring());
    EXPECT_EQ(state.phase(), Phase::Starting);
    EXPECT_EQ(state.sound(), granted);
    EXPECT_EQ(state.message(), granted ? QString() : kMicrophoneDeclinedText);
    EXPECT_EQ(session().inputFor(*world.platform.microphone()) != nullptr, granted);
}

INSTANTIATE_TEST_SUITE_P(Answers, UndeterminedMicrophoneTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Granted" : "Declined"; });

TEST_F(RecordingControlTest, RecordsTheModeSelectedWhenItWasCalled) {
    auto& state = ready();
    state.choose(k4k60);
    drain();
    state.setSound(true);
    world.fakes.microphone.permission = RecordPermission::undetermined;
    state.record();
    // Another mode is chosen while the prompt is open (the screen keeps its controls disabled; the
    // state itself only guards choose() by the phase).
    state.choose(k720p60);
    drain();
    // Confirms that the selection really moved on. Without it, the 4K format found below would say
    // nothing about which of the two modes the recording used.
    ASSERT_EQ(state.selection(), k720p60);

    world.fakes.microphone.answer(true);
    drain();

    // The 720p preview has run in between, so finding 3840 by 2160 means that the recording
    // applied the mode held since the call, not the one selected when the answer came.
    EXPECT_EQ(output().startRecordingCalls(), 1);
    const auto active = world.platform.camera(platform::CameraPosition::back)->activeFormat()->dimensions();
    EXPECT_EQ(active.width, 3840);
    EXPECT_EQ(active.height, 2160);
}

TEST_F(RecordingControlTest, RecordInTheBackgroundIsRefused) {
    auto& state = ready();
    world.fakes.application.state = ApplicationState::background;
    // Sound on and the permission denied leave visible traces, which show the order of the steps:
    // the microphone is dealt with first, and the application's state is checked after it.
    state.setSound(true);
    world.fakes.microphone.permission = RecordPermission::denied;

    bool result = true;
    state.record([&](bool started) { result = started; });
    drain();

    EXPECT_FALSE(result);
    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_FALSE(state.configuring());
    EXPECT_TRUE(world.fakes.idleTimer.sets.empty());
    EXPECT_EQ(output().startRecordingCalls(), 0);
    // What the permission step did stays done.
    EXPECT_FALSE(state.sound());
    EXPECT_EQ(state.message(), kMicrophoneDeclinedText);
}

TEST_F(RecordingControlTest, RecordWhileInactiveStarts) {
    auto& state = ready();
    // Inactive is not the background: only the latter refuses a recording.
    world.fakes.application.state = ApplicationState::inactive;
    bool result = false;
    state.record([&](bool started) { result = started; });
    EXPECT_TRUE(result);
    EXPECT_EQ(state.phase(), Phase::Starting);
}

TEST_F(RecordingControlTest, MicrophoneAnswerAfterTheStateIsGoneStartsNothing) {
    auto& state = ready();
    state.setSound(true);
    world.fakes.microphone.permission = RecordPermission::undetermined;
    std::optional<bool> result;
    state.record([&](bool started) { result = started; });

    // The state goes away while the prompt is open, and its reference must not be used from here
    // on. The completion is still owed to the caller and has to report false, not be dropped.
    world.state.reset();
    world.fakes.microphone.answer(true);
    drain();

    EXPECT_EQ(result, false);
    EXPECT_EQ(output().startRecordingCalls(), 0);
    EXPECT_TRUE(world.fakes.idleTimer.sets.empty());
}

// MARK: idle timer

class IdleTimerTest : public RecorderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(IdleTimerTest, IsDisabledWhileRecordingAndRestoredAfterwards) {
    const bool before = GetParam();
    auto& state = ready();
    // Set before the recording starts, because that is when the state remembers the value it will
    // put back.
    world.fakes.idleTimer.disabled = before;

    reach(Phase::Recording);
    EXPECT_TRUE(world.fakes.idleTimer.disabled);
    state.stop(false);
    drain();
    EXPECT_TRUE(world.fakes.idleTimer.disabled) << "still disabled while saving";
    finishRecording();

    EXPECT_EQ(world.fakes.idleTimer.disabled, before);
    // The two rows expect different lists: {true, false} if the timer was enabled before and
    // {true, true} if something else had disabled it. Always writing false at the end would pass
    // the first row and fail the second.
    EXPECT_EQ(world.fakes.idleTimer.sets, (std::vector<bool>{true, before}));

    // Restored once: a later finish with no recording leaves it alone.
    state.engine().onFinished(engine::RecordingOutcome{});
    EXPECT_EQ(world.fakes.idleTimer.sets.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Before, IdleTimerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Disabled" : "Enabled"; });

TEST_F(RecordingControlTest, IdleTimerIsRestoredAfterAFailedStart) {
    auto& state = ready();
    world.fakes.idleTimer.disabled = false;
    // Gets record() as far as disabling the timer and then makes the engine's start fail, so the
    // restoring has to happen on the way back from Starting too.
    world.platform.removeMicrophone();
    state.setSound(true);
    state.record();
    drain();

    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_FALSE(world.fakes.idleTimer.disabled);
}

// MARK: the "Finish video" background task

TEST_F(RecordingControlTest, SuspendingStopOpensOneTaskThatTheFinishEnds) {
    auto& state = ready();
    reach(Phase::Recording);

    state.stop(true);
    state.stop(true);  // saving: no second task, the engine is still told
    drain();

    auto& tasks = world.fakes.backgroundTasks;
    // Guards the front() below, and shows that the second stop opened no task of its own.
    ASSERT_EQ(tasks.tasks.size(), 1u);
    EXPECT_EQ(tasks.tasks.front().name, "Finish video");
    EXPECT_EQ(tasks.openCount(), 1u);
    finishRecording();

    EXPECT_EQ(tasks.tasks.front().endCalls, 1);
    // Counts ends for a task that the fake does not know as open; together with the count of end
    // calls it catches a task ended twice.
    EXPECT_EQ(tasks.unknownEnds, 0);
    // Nothing more ends it: a later expiry or finish finds no task.
    tasks.expire(tasks.tasks.front().identifier);
    drain();
    state.engine().onFinished(engine::RecordingOutcome{});
    EXPECT_EQ(tasks.totalEndCalls(), 1);
    EXPECT_EQ(tasks.unknownEnds, 0);
}

TEST_F(RecordingControlTest, ExpiryBeforeTheFinishEndsTheTaskOnce) {
    auto& state = ready();
    reach(Phase::Recording);
    state.stop(true);
    auto& tasks = world.fakes.backgroundTasks;
    ASSERT_EQ(tasks.tasks.size(), 1u);

    tasks.expire(tasks.tasks.front().identifier);
    EXPECT_EQ(tasks.totalEndCalls(), 0) << "the expiry is handled on the main queue";
    // Runs the main queue alone, not the engine's work, so the task can be seen to end while the
    // recording is still being saved.
    world.mainQueue.runAll();
    EXPECT_EQ(tasks.tasks.front().endCalls, 1);
    EXPECT_EQ(state.phase(), Phase::Saving) << "the recording is left to the engine";

    drain();
    finishRecording();
    EXPECT_EQ(state.phase(), Phase::Ready);
    // The suspending stop is enough to choose this wording: the test never puts the application in
    // the background.
    EXPECT_EQ(state.message(), kBackgroundSavedText);
    // The finish comes after the expiry has already ended the task, so it must find none to end.
    EXPECT_EQ(tasks.totalEndCalls(), 1);
    EXPECT_EQ(tasks.unknownEnds, 0);
}

TEST_F(RecordingControlTest, ALateExpiryDoesNotEndTheTaskOfALaterRecording) {
    auto& state = ready();
    auto& tasks = world.fakes.backgroundTasks;
    reach(Phase::Recording);
    state.stop(true);
    drain();
    finishRecording();  // ends the first task
    // The second recording makes a second task the current one. A handler that ended whichever
    // task is current, without comparing identifiers, would cut this one short when the first
    // one's expiry arrives.
    reach(Phase::Recording);
    state.stop(true);
    ASSERT_EQ(tasks.tasks.size(), 2u);

    tasks.expire(tasks.tasks[0].identifier);  // the platform reports the first one late
    drain();

    EXPECT_EQ(tasks.tasks[0].endCalls, 1);
    EXPECT_EQ(tasks.tasks[1].endCalls, 0);
    finishRecording();
    EXPECT_EQ(tasks.tasks[1].endCalls, 1);
}

TEST_F(RecordingControlTest, NonSuspendingStopAndInterruptionOpenNoTask) {
    auto& state = ready();
    reach(Phase::Recording);
    // Two recordings on one state, ended by a plain stop and by an interruption. Both happen with
    // the application in front, so neither needs time in the background.
    state.stop(false);
    drain();
    finishRecording();
    reach(Phase::Recording);
    session().interrupt();
    drain();
    finishRecording();

    EXPECT_TRUE(world.fakes.backgroundTasks.tasks.empty());
    EXPECT_EQ(state.phase(), Phase::Ready);
}

// MARK: the backlight behind the black screen, and the phone kept awake

// How the black screen of a dimmed recording goes away, and whether the level comes back.
using WayOut = RecorderStep;

class DimmedRecordingTest : public RecorderTest, public ::testing::WithParamInterface<WayOut> {};

TEST_P(DimmedRecordingTest, RestoresTheBacklightOnTheWayOut) {
    auto& state = ready();
    // Three things have to hold before the backlight goes down: the option is on, the recording is
    // running and the black screen is shown. The rows each take one of the last two away.
    state.setDimsScreen(true);
    reach(Phase::Recording);
    state.setBlackScreenShown(true);
    ASSERT_TRUE(world.fakes.backlight.dimmed);

    GetParam().run(*this, state);

    EXPECT_FALSE(world.fakes.backlight.dimmed);
    // Some rows finish the recording with the black screen still marked as shown, so the finish
    // must not dim again; others restore the level before the stop, which then must not restore it
    // a second time.
    EXPECT_EQ(world.fakes.backlight.sets, (std::vector<bool>{true, false})) << "restored once, never dimmed again";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DimmedRecordingTest,
    ::testing::Values(
        WayOut{"StopShownAndTapped", [](RecorderTest& fixture, state::RecorderState& s) {
                   // The level comes back here, while the recording still runs; the stop and the
                   // finish after it should find nothing left to do.
                   s.setBlackScreenShown(false);  // a double tap reveals Stop
                   s.stop(false);
                   fixture.drain();
                   fixture.finishRecording();
               }},
        WayOut{"Background", [](RecorderTest& fixture, state::RecorderState& s) {
                   s.stop(true);  // the screen is still black: the window went away
                   EXPECT_EQ(s.phase(), Phase::Saving);
                   fixture.drain();
                   fixture.finishRecording();
               }},
        WayOut{"QuitOrSignal", [](RecorderTest& fixture, state::RecorderState& s) {
                   s.stop(false);  // quitting stops as Stop does, Stop unseen
                   EXPECT_EQ(s.phase(), Phase::Saving);
                   fixture.drain();
                   fixture.finishRecording();
               }},
        WayOut{"Error", [](RecorderTest& fixture, state::RecorderState&) {
                   fixture.finishRecording(platform::sim::recordingError(std::nullopt));
               }},
        WayOut{"Interruption", [](RecorderTest& fixture, state::RecorderState&) {
                   fixture.session().interrupt();
                   fixture.drain();
                   fixture.finishRecording();
               }},
        WayOut{"ScreenGone", [](RecorderTest&, state::RecorderState& s) { s.setBlackScreenShown(false); }}),
    rowName<WayOut>);

TEST_F(RecordingControlTest, StopShownRestoresAndStopHiddenDimsAgain) {
    auto& state = ready();
    state.setDimsScreen(true);
    // Set before there is a recording: the state remembers that the black screen is shown and acts
    // on it only when the start is confirmed.
    state.setBlackScreenShown(true);
    reach(Phase::Starting);
    EXPECT_FALSE(world.fakes.backlight.dimmed) << "not before the recording runs";
    confirmStart();
    EXPECT_TRUE(world.fakes.backlight.dimmed);

    state.setBlackScreenShown(false);
    EXPECT_FALSE(world.fakes.backlight.dimmed);
    state.setBlackScreenShown(true);
    EXPECT_TRUE(world.fakes.backlight.dimmed);
    EXPECT_EQ(world.fakes.backlight.sets, (std::vector<bool>{true, false, true}));
}

TEST_F(RecordingControlTest, TheOptionDecidesWhetherTheScreenDims) {
    auto& state = ready();
    reach(Phase::Recording);
    state.setBlackScreenShown(true);
    EXPECT_TRUE(world.fakes.backlight.sets.empty()) << "off unless the option is on (the command line)";

    // The option takes effect in the middle of a recording, without the black screen having to be
    // shown again.
    state.setDimsScreen(true);
    EXPECT_TRUE(world.fakes.backlight.dimmed);
    state.setDimsScreen(false);  // turned off: the level comes back at once
    EXPECT_FALSE(world.fakes.backlight.dimmed);
    EXPECT_EQ(world.fakes.backlight.sets, (std::vector<bool>{true, false}));
}

TEST_F(RecordingControlTest, SleepIsInhibitedExactlyWhileARecordingIsPending) {
    auto& state = ready();
    auto& sleep = world.fakes.sleepInhibitor;
    EXPECT_TRUE(sleep.sets.empty());
    // Takes a single recording through its three phases step by step instead of reaching each one
    // afresh, so that the list of changes checked at the end holds one entry for its whole length.
    for (const Phase phase : {Phase::Starting, Phase::Recording, Phase::Saving}) {
        if (phase == Phase::Starting) beginRecording();
        if (phase == Phase::Recording) confirmStart();
        if (phase == Phase::Saving) state.stop(true);
        EXPECT_TRUE(sleep.inhibited) << ::testing::PrintToString(phase);
    }
    drain();
    finishRecording();
    EXPECT_FALSE(sleep.inhibited);

    // A start that fails releases it too; a refused record() never takes it.
    world.platform.removeMicrophone();
    state.setSound(true);
    state.record();
    drain();
    EXPECT_EQ(state.phase(), Phase::Ready);
    // With the sound off the missing microphone plays no part, and the background alone is what
    // refuses the next record().
    state.setSound(false);
    world.fakes.application.state = platform::ApplicationState::background;
    state.record();
    drain();
    // The first pair belongs to the complete recording and the second to the start that failed.
    // The refused record() adds nothing, so the inhibitor is taken only after the checks are
    // passed.
    EXPECT_EQ(sleep.sets, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(sleep.inhibited);
}

// MARK: recordings in parts

const platform::Error kLostPart = platform::sim::recordingError(std::nullopt);
// Must stay below kLostPart: constants of one source file are initialised in the order in which
// they are defined.
const QString kLostPartText = QString::fromStdString(kLostPart.description);

// One row is a recording split into parts. The last part stands apart from the others because it
// ends through the stop and the finish, while the earlier ones end with the recording still
// running.
struct PartsCase {
    const char* name;
    // The limit on what the recording may keep, in bytes; without a value nothing is deleted.
    std::optional<std::uint64_t> keepBytes;
    std::vector<platform::OptionalError> parts;  // how each part before the last ends (1000 bytes each)
    platform::OptionalError last;                // how the last one ends, after Stop
    std::size_t clips;                           // in the store afterwards
    QString message;
    bool alert;  // the "Recording issue" alert shows the message too
};

class PartsTest : public RecorderTest, public ::testing::WithParamInterface<PartsCase> {};

TEST_P(PartsTest, StatusNamesWhatBecameOfTheParts) {
    const PartsCase& c = GetParam();
    auto& state = ready();
    state.setLongRecording({std::chrono::minutes(5), c.keepBytes});
    reach(Phase::Recording);
    // The length of a part is handed to the output, which does the splitting; the test then ends
    // each part by hand instead of waiting for the time to pass.
    EXPECT_EQ(output().partDuration(), std::chrono::minutes(5));

    for (const platform::OptionalError& part : c.parts) {
        // Reports the end of one part of 1000 bytes, with or without an error. Errors are held
        // back until the whole recording is over, when the message counts them.
        ASSERT_TRUE(output().deliverPart(part, 1000));
        drain();
        EXPECT_EQ(state.phase(), Phase::Recording) << "a part ending, even failing, does not end the recording";
        EXPECT_FALSE(state.recordingError().has_value()) << "nothing shows over the black screen";
    }
    state.stop(false);
    drain();
    finishRecording(c.last);

    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_EQ(state.message(), c.message);
    // The alert repeats the full status text, including the count of parts, and not just the error
    // as it does for a recording in one piece.
    EXPECT_EQ(state.recordingError(), c.alert ? std::optional<QString>(c.message) : std::nullopt);
    EXPECT_EQ(state.clips().size(), c.clips);
    EXPECT_EQ(state.clips(), recordings::clips(world.documents.documents()));
}

// The number of parts is the length of the list plus the last one. In the loop row three parts of
// 1000 bytes come to 3000, so two must go before they fit into 1500; the third and the last
// remain, which gives 2 clips while the message still counts 4 saved. With a failure in the
// middle, 4 parts less 1 leave 3. If no part was saved the message has only the failures, and a
// recording that stayed in its first part keeps the ordinary wording.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PartsTest,
    ::testing::Values(
        PartsCase{"Three", std::nullopt, {std::nullopt, std::nullopt}, std::nullopt, 3,
                  QStringLiteral("Recording saved in 3 parts."), false},
        PartsCase{"StoppedInTheFirstPart", std::nullopt, {}, std::nullopt, 1, kSavedText, false},
        PartsCase{"LoopDeletesTheOldest", 1500, {std::nullopt, std::nullopt, std::nullopt}, std::nullopt, 2,
                  QStringLiteral("Recording saved in 4 parts.\n"
                                 "The 2 oldest parts were deleted to stay within the storage limit."),
                  false},
        PartsCase{"FailedPartInTheMiddle", std::nullopt, {std::nullopt, kLostPart, std::nullopt}, std::nullopt, 3,
                  QString::fromUtf8("Recording saved in 3 parts.\n1 part couldn\u2019t be saved.\n") + kLostPartText,
                  true},
        PartsCase{"LastPartFails", std::nullopt, {std::nullopt, std::nullopt}, kLostPart, 2,
                  QString::fromUtf8("Recording saved in 2 parts.\n1 part couldn\u2019t be saved.\n") + kLostPartText,
                  true},
        PartsCase{"EveryPartFails", std::nullopt, {kLostPart}, kLostPart, 0,
                  QString::fromUtf8("2 parts couldn\u2019t be saved.\n") + kLostPartText, true}),
    rowName<PartsCase>);

TEST_F(RecordingControlTest, FollowsTheOptions) {
    QTemporaryDir dir;
    // The options live in a file inside a temporary folder, so the test neither reads nor changes
    // the settings of whoever runs it.
    state::Options options(dir.filePath(QStringLiteral("velvane.conf")));
    options.setDimScreen(false);
    options.setPartMinutes(10);
    auto& state = ready();
    // Set to the opposite of the option, so the check after follow() shows that the current values
    // are applied at once and not only on the next change.
    state.setDimsScreen(true);

    state.follow(options);
    EXPECT_FALSE(state.dimsScreen());
    EXPECT_EQ(state.longRecording(), (engine::LongRecording{std::chrono::minutes(10), std::nullopt}));
    options.setKeepGiB(1);
    // One GiB is 2 to the power of 30, or 1073741824 bytes. The change arrives without another
    // call to follow(), and the part length set before is kept.
    EXPECT_EQ(state.longRecording(), (engine::LongRecording{std::chrono::minutes(10), std::uint64_t{1} << 30}));
    // Zero minutes means no parts, and the limit goes too although the option for it is still 1,
    // since there are no older parts to delete from a recording in one piece.
    options.setPartMinutes(0);
    EXPECT_EQ(state.longRecording(), engine::LongRecording{});
    options.setDimScreen(true);
    EXPECT_TRUE(state.dimsScreen());
}

TEST_F(RecordingControlTest, ARecordingNotInPartsIsOneMovie) {
    auto& state = ready();
    state.setLongRecording({std::chrono::minutes(1), 1u << 30});
    // The second call replaces the whole setting. Neither the part length nor the limit of the
    // first may survive it, or the output would still be given a duration.
    state.setLongRecording({});
    reach(Phase::Saving);
    EXPECT_EQ(output().partDuration(), std::nullopt);
    finishRecording();
    EXPECT_EQ(state.message(), kSavedText);
}

}  // namespace
}  // namespace velvane::statetest
