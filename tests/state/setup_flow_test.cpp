// The recorder state's construction and setup flow: prepare(), camera selection with the default
// mode, choose(), against the simulated platform with fake services.

#include <gtest/gtest.h>

#include "recordings/clip_store.h"
#include "state/default_mode.h"
#include "tests/state/state_test_support.h"
#include "tests/support/fragmented_movie.h"
#include "tests/support/special_files.h"

#include <map>

namespace velvane::statetest {
namespace {

using platform::AuthorizationStatus;
using platform::CameraPosition;

// Adds nothing to RecorderTest: it gives the plain tests below a suite name of their own. The
// parameterised fixtures derive from RecorderTest separately, each with its own parameter type.
class SetupFlowTest : public RecorderTest {};

TEST_F(SetupFlowTest, NewStateHasInitialValuesAndTheStoresClips) {
    world.documents.addClip("11111111-1111-4111-8111-111111111111", 10);
    world.documents.addClip("22222222-2222-4222-8222-222222222222", 20);
    world.addStandardCameras();
    auto& state = world.makeState();

    EXPECT_EQ(state.phase(), Phase::Ready);
    EXPECT_TRUE(state.modes().empty());
    EXPECT_FALSE(state.selection().has_value());
    EXPECT_EQ(state.position(), CameraPosition::back);
    EXPECT_FALSE(state.previewReady());
    EXPECT_FALSE(state.configuring());
    EXPECT_FALSE(state.sound());
    EXPECT_TRUE(state.message().isEmpty());
    EXPECT_FALSE(state.recordingError().has_value());
    // The same folder is listed directly and compared with the state's list. The size is asserted
    // first, so two empty lists cannot pass as equal.
    const auto stored = recordings::clips(world.documents.documents());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(state.clips(), stored);

    // Construction asks nothing of the camera or of the services: all it queues is the store's
    // recovery (on the capture queue) and its answer (on the main queue).
    EXPECT_EQ(world.drain(), 2u);
    // Read after the drain, so camera work that construction had merely queued would show in these
    // counters too.
    EXPECT_EQ(world.platform.deviceInputsCreated(), 0);
    EXPECT_EQ(world.fakes.camera.statusReads, 0);
}

// A recording a crash left in progress becomes a clip on the capture queue, never on the main
// thread, before any camera work; the status line says so until the first preview, and a later
// start has nothing more to say.
TEST_F(SetupFlowTest, ARecordingLeftByACrashIsRecoveredAndAnnouncedOnce) {
    const auto movie = testsupport::fragmentedMovie(2, 10, true);
    // Recovery keeps the identifier and changes the ending: the clip is expected further down
    // under the same name with ".mov" in place of ".partial.mov".
    const auto left = world.documents.recordings() / "33333333-3333-4333-8333-333333333333.partial.mov";
    testsupport::writeMovie(left, movie.bytes, movie.bytes.size() - 10);
    world.addStandardCameras();
    world.fakes.camera.status = platform::AuthorizationStatus::authorized;
    auto& state = world.makeState();
    // Checked before the drain: the file still has its in-progress name because the recovery is
    // queued and has not run. The clip list is empty for the same reason.
    EXPECT_TRUE(std::filesystem::exists(left)) << "the constructor reads no recording";
    EXPECT_TRUE(state.clips().empty());
    world.drain();

    const QString notice = QString::fromUtf8("Recovered a recording that was interrupted.");
    EXPECT_EQ(state.message(), notice);
    ASSERT_EQ(state.clips().size(), 1u);
    EXPECT_EQ(state.clips()[0].url, world.documents.recordings() / "33333333-3333-4333-8333-333333333333.mov");

    // The first preview leaves the notice alone. It takes a second one, brought about by choose()
    // with another mode, to clear it.
    state.prepare();
    world.drain();
    ASSERT_TRUE(state.previewReady());
    EXPECT_EQ(state.message(), notice) << "still there when the preview comes up";
    state.choose(k720p30);
    world.drain();
    EXPECT_TRUE(state.message().isEmpty()) << "once: the next preview clears it";

    // A second state over the same documents folder plays the next start of the application. The
    // interrupted file has become a clip by now, so there is one clip, no notice and no duplicate.
    auto& again = world.makeState();
    world.drain();
    EXPECT_TRUE(again.message().isEmpty()) << "nothing left to recover";
    EXPECT_EQ(again.clips().size(), 1u);
}

// The window's list over a folder of special files: regular files only, once recovery has run.
TEST_F(SetupFlowTest, TheListHoldsOnlyRegularFiles) {
    std::string problem;
    const auto table = testsupport::makeSpecialFiles(world.documents.recordings(),
                                                     world.documents.dataHome() / "outside", problem);
    // An empty table means that this system or its file system refused to make the files. The test
    // is then skipped with the reason, since there is nothing to check.
    if (table.empty()) GTEST_SKIP() << "cannot make the special files here: " << problem;
    auto& state = world.makeState();
    world.drain();

    // Both sides become maps from file name to size, so the comparison does not depend on the
    // order of the list or of the table.
    std::map<std::string, std::int64_t> listed;
    for (const auto& clip : state.clips()) listed[clip.url.filename().string()] = clip.bytes;
    std::map<std::string, std::int64_t> expected;
    for (const auto& file : table) {
        // listedAs() gives a name and size for a file the list should hold, and no value for one
        // it should leave out. The expectation is therefore built from the table and not written
        // out by hand.
        if (const auto clip = testsupport::listedAs(file)) expected[clip->first] = clip->second;
    }
    EXPECT_EQ(listed, expected);
    // The sparse in-progress file holds no movie: kept aside, and said so under its new name.
    EXPECT_EQ(state.message(), QString::fromUtf8("A damaged recording couldn’t be recovered: it was kept as “Sparse.damaged.mov”."));
}

// The position is already "back" in a new state, so that check alone would prove little. The
// modes, the selection and the running session show that the camera was really selected.
TEST_F(SetupFlowTest, PrepareWithAccessSelectsTheBackCameraAndPreviewsItsDefaultMode) {
    auto& state = ready();

    EXPECT_EQ(state.position(), CameraPosition::back);
    EXPECT_EQ(state.modes(), testsupport::standardBackModes());
    EXPECT_EQ(state.selection(), k1080p30);
    EXPECT_TRUE(state.previewReady());
    EXPECT_FALSE(state.configuring());
    EXPECT_TRUE(state.message().isEmpty());
    EXPECT_TRUE(session().isRunning());
}

TEST_F(SetupFlowTest, PrepareDoesNothingWhileConfiguring) {
    world.addStandardCameras();
    auto& state = world.makeState();
    // selectCamera() raises configuring() before it returns, while its work waits on the capture
    // queue. Leaving the queues undrained holds the state in that condition for the prepare()
    // below.
    state.selectCamera(CameraPosition::back);  // not drained: the selection is under way
    ASSERT_TRUE(state.configuring());
    const std::size_t queued = world.platform.captureQueue().pending();

    bool done = false;
    state.prepare([&] { done = true; });

    // A refused prepare() still calls back, and does so before it returns: nothing has been
    // drained since the call. A caller waiting on the callback is not left hanging.
    EXPECT_TRUE(done);
    // The refusal comes before the authorization status is read, and the unchanged queue length
    // shows that no second set-up was lined up behind the first.
    EXPECT_EQ(world.fakes.camera.statusReads, 0);
    EXPECT_EQ(world.platform.captureQueue().pending(), queued);
}

// Runs prepare() in the phases other than Ready, where it has to leave the camera alone.
class PrepareOutsideReadyTest : public RecorderTest, public ::testing::WithParamInterface<Phase> {};

TEST_P(PrepareOutsideReadyTest, DoesNothing) {
    auto& state = ready();
    reach(GetParam());
    // The baseline is taken after the set-up, which may have read the status itself. The
    // notification counter is likewise created after reach(), so the phase changes on the way are
    // not counted.
    const int reads = world.fakes.camera.statusReads;
    Notifications notes(state);

    bool done = false;
    state.prepare([&] { done = true; });

    EXPECT_TRUE(done);
    EXPECT_EQ(world.fakes.camera.statusReads, reads);
    // Compared with zero and not with an earlier count, so this relies on reach() leaving the
    // capture queue empty.
    EXPECT_EQ(world.platform.captureQueue().pending(), 0u);
    EXPECT_EQ(notes.total(), 0);
}

// The printed form of each Phase becomes part of the test's name, so it has to consist of
// characters googletest accepts there: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Phases, PrepareOutsideReadyTest,
                         ::testing::Values(Phase::Starting, Phase::Recording, Phase::Saving),
                         ::testing::PrintToStringParamName());

class RefusedCameraAccessTest : public RecorderTest, public ::testing::WithParamInterface<AuthorizationStatus> {};

// A refusal that is already settled is not asked about again: no request is made, no input is
// created, and the state explains itself through the message alone.
TEST_P(RefusedCameraAccessTest, ShowsTheSettingsTextAndAsksNoCamera) {
    world.addStandardCameras();
    world.fakes.camera.status = GetParam();
    auto& state = world.makeState();

    bool done = false;
    state.prepare([&] { done = true; });
    drain();

    EXPECT_TRUE(done);
    EXPECT_EQ(state.message(), kCameraAccessText);
    EXPECT_EQ(world.fakes.camera.requests, 0);
    EXPECT_EQ(world.platform.deviceInputsCreated(), 0);
    EXPECT_FALSE(state.configuring());
    EXPECT_FALSE(state.previewReady());
    EXPECT_FALSE(state.selection().has_value());
}

// The name function calls everything but restricted "denied". A third status added here needs a
// name of its own, because googletest requires distinct names within a suite.
INSTANTIATE_TEST_SUITE_P(Statuses, RefusedCameraAccessTest,
                         ::testing::Values(AuthorizationStatus::restricted, AuthorizationStatus::denied),
                         [](const ::testing::TestParamInfo<AuthorizationStatus>& param) {
                             return param.param == AuthorizationStatus::restricted ? "restricted" : "denied";
                         });

// The fake holds the request until answer() is called, so the test can look at the state in three
// places: prompt open, answer given but still queued, and answer handled.
TEST_F(SetupFlowTest, UndeterminedAccessDeclinedAtThePrompt) {
    world.addStandardCameras();
    world.fakes.camera.status = AuthorizationStatus::notDetermined;
    auto& state = world.makeState();

    bool done = false;
    state.prepare([&] { done = true; });
    // The request goes out during prepare() itself, with no queue run in between.
    EXPECT_EQ(world.fakes.camera.requests, 1);
    EXPECT_FALSE(done) << "prepare() waits for the answer";
    EXPECT_FALSE(state.configuring()) << "nothing is configured while the prompt is open";

    world.fakes.camera.answer(false);
    EXPECT_FALSE(done) << "the answer is handled on the main queue, not on the platform's thread";
    drain();

    EXPECT_TRUE(done);
    EXPECT_EQ(state.message(), kCameraAccessText);
    EXPECT_EQ(world.platform.deviceInputsCreated(), 0);
    EXPECT_FALSE(state.configuring());
}

TEST_F(SetupFlowTest, UndeterminedAccessGrantedAtThePromptSelectsTheCamera) {
    world.addStandardCameras();
    world.fakes.camera.status = AuthorizationStatus::notDetermined;
    auto& state = world.makeState();

    bool done = false;
    state.prepare([&] { done = true; });
    world.fakes.camera.answer(true);
    // Runs the main queue and leaves the capture queue alone. The callback has come although the
    // selection is still under way, so prepare()'s first callback marks the access answer being
    // handled, not the preview being ready. The second callback, used in SettledTest, waits for
    // the whole step.
    world.mainQueue.runAll();  // the answer only

    EXPECT_TRUE(done);
    EXPECT_TRUE(state.configuring());
    drain();

    EXPECT_EQ(state.selection(), k1080p30);
    EXPECT_TRUE(state.previewReady());
    EXPECT_FALSE(state.configuring());
    EXPECT_TRUE(state.message().isEmpty());
}

TEST_F(SetupFlowTest, SecondPrepareWhileThePromptIsOpenAlsoEndsInASelection) {
    world.addStandardCameras();
    world.fakes.camera.status = AuthorizationStatus::notDetermined;
    auto& state = world.makeState();

    state.prepare();
    state.prepare();
    // An open prompt does not count as configuring, so the second prepare() passes the guard and
    // makes a request of its own. Each request then needs its own answer.
    EXPECT_EQ(world.fakes.camera.requests, 2);
    world.fakes.camera.answer(true);
    world.fakes.camera.answer(true);
    drain();

    // Each granted answer runs a full selection, hence two inputs. What matters is where they end:
    // one valid selection, a ready preview and configuring() lowered again.
    EXPECT_EQ(world.platform.deviceInputsCreated(), 2);
    EXPECT_EQ(state.selection(), k1080p30);
    EXPECT_TRUE(state.previewReady());
    EXPECT_FALSE(state.configuring());
}

TEST_F(SetupFlowTest, PrepareWithASelectionReappliesItWithoutSelectingTheCameraAgain) {
    auto& state = ready();
    // A mode other than the default is chosen on purpose. Had prepare() selected the camera
    // afresh, the selection would have fallen back to 1080p30 and the check below would fail.
    state.choose(k4k60);
    drain();
    state.stop(true);  // the application left the foreground: the session is suspended
    drain();
    ASSERT_FALSE(session().isRunning());
    // An unchanged input count is the sign that the existing camera input was kept and just the
    // mode was applied again.
    const int inputs = world.platform.deviceInputsCreated();

    state.prepare();
    EXPECT_TRUE(state.configuring());
    drain();

    EXPECT_EQ(world.platform.deviceInputsCreated(), inputs);
    EXPECT_EQ(state.selection(), k4k60);
    EXPECT_TRUE(state.previewReady());
    EXPECT_TRUE(session().isRunning());
}

TEST_F(SetupFlowTest, PrepareAfterAccessWasDeniedAsksAgain) {
    world.addStandardCameras();
    world.fakes.camera.status = AuthorizationStatus::denied;
    auto& state = world.makeState();
    state.prepare();
    drain();
    ASSERT_EQ(state.message(), kCameraAccessText);

    world.fakes.camera.status = AuthorizationStatus::authorized;  // changed in Settings meanwhile
    state.prepare();
    drain();

    // One read for each prepare(): the earlier refusal is not remembered, so access granted in the
    // meantime takes effect without a restart.
    EXPECT_EQ(world.fakes.camera.statusReads, 2);
    EXPECT_TRUE(state.previewReady());
    EXPECT_TRUE(state.message().isEmpty());
}

// One list of modes and the mode the rule should pick from it. The expected value is empty for an
// empty list, where there is nothing to pick.
struct DefaultModeCase {
    const char* name;
    std::vector<VideoMode> modes;
    std::optional<VideoMode> expected;
};

// Needs no simulated recorder: defaultMode() is called with a list and its return value is
// compared, nothing else.
class DefaultModeTest : public ::testing::TestWithParam<DefaultModeCase> {};

TEST_P(DefaultModeTest, PicksTheModeOfTheRule) { EXPECT_EQ(state::defaultMode(GetParam().modes), GetParam().expected); }

// The rule in order: 1080p30 if listed, else the largest size offering 30, else the first mode. In
// the second list 1080p30 is missing, 720p30 and 4k30 remain at 30, and the larger wins; 3840 ×
// 2160 at 24 does not count. In the third, 720p30 beats the larger 1080p60 because the rate is
// decided before the size.
INSTANTIATE_TEST_SUITE_P(
    Lists, DefaultModeTest,
    ::testing::Values(
        DefaultModeCase{"FullHD30EvenWhenALargerSizeOffers30", {k720p30, k720p60, k1080p30, k1080p60, k4k30}, k1080p30},
        DefaultModeCase{"LargestSizeAt30WithoutFullHD30", {k720p30, k720p60, {{3840, 2160}, 24}, k4k30}, k4k30},
        DefaultModeCase{"SmallerSizeAt30BeforeALargerOneWithout30", {k720p30, k1080p60}, k720p30},
        DefaultModeCase{"FirstModeWhenNothingOffers30", {{{1280, 720}, 24}, k720p60, k1080p60}, VideoMode{{1280, 720}, 24}},
        DefaultModeCase{"NoneForAnEmptyList", {}, std::nullopt}),
    [](const ::testing::TestParamInfo<DefaultModeCase>& param) { return param.param.name; });

// Whoever waits for a step (the command line) waits for its completion: it comes once, after every
// result of the step is in place, whichever way the step ends.
using Settled = std::function<void()>;

// The last three fields are what the state must show at the moment the completion comes, not at
// some later time.
struct SettledCase {
    const char* name;
    // May be empty, in which case the test skips it. It runs after the standard cameras are added,
    // so a case can take one away again.
    std::function<void(testsupport::SimRecorder&)> arrange;  // before the state is made
    // Gets the simulated world as well as the state, so that a step can answer the prompt or drain
    // its own preliminaries before handing over the completion.
    std::function<void(testsupport::SimRecorder&, state::RecorderState&, Settled)> step;
    std::optional<VideoMode> selection;
    bool previewReady;
    QString message;
};

class SettledTest : public RecorderTest, public ::testing::WithParamInterface<SettledCase> {};

TEST_P(SettledTest, AnswersOnceWithTheStepsResultsInPlace) {
    const SettledCase& c = GetParam();
    world.addStandardCameras();
    if (c.arrange) c.arrange(world);
    auto& state = world.makeState();
    int calls = 0;
    // Both flags start out as the opposite of what is expected, so a completion that never comes
    // cannot pass by leaving them untouched.
    bool configuring = true;
    bool previewReady = !c.previewReady;
    std::optional<VideoMode> selection;
    QString message;
    // The state is read inside the completion. Read after the drain, the values would be right
    // even if the completion had come too early.
    c.step(world, state, [&] {
        ++calls;
        configuring = state.configuring();
        previewReady = state.previewReady();
        selection = state.selection();
        message = state.message();
    });
    drain();
    // Catches both a completion that is lost and one that comes twice, for example once for the
    // access answer and again for the preview.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(configuring);
    EXPECT_EQ(previewReady, c.previewReady);
    EXPECT_EQ(selection, c.selection);
    EXPECT_EQ(message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SettledTest,
    ::testing::Values(
        SettledCase{"PrepareSelectsAndPreviews", {},
                    [](testsupport::SimRecorder&, state::RecorderState& s, Settled f) { s.prepare({}, f); }, k1080p30, true, QString()},
        SettledCase{"PrepareWithAccessRefused",
                    [](testsupport::SimRecorder& w) { w.fakes.camera.status = AuthorizationStatus::denied; },
                    [](testsupport::SimRecorder&, state::RecorderState& s, Settled f) { s.prepare({}, f); }, std::nullopt, false,
                    kCameraAccessText},
        SettledCase{"PrepareDeclinedAtThePrompt",
                    [](testsupport::SimRecorder& w) { w.fakes.camera.status = AuthorizationStatus::notDetermined; },
                    [](testsupport::SimRecorder& w, state::RecorderState& s, Settled f) {
                        // The request has to exist before it can be answered, so prepare() comes
                        // first. The answer is then handled when the test drains.
                        s.prepare({}, f);
                        w.fakes.camera.answer(false);
                    },
                    std::nullopt, false, kCameraAccessText},
        SettledCase{"PrepareGrantedAtThePrompt",
                    [](testsupport::SimRecorder& w) { w.fakes.camera.status = AuthorizationStatus::notDetermined; },
                    [](testsupport::SimRecorder& w, state::RecorderState& s, Settled f) {
                        s.prepare({}, f);
                        w.fakes.camera.answer(true);
                    },
                    k1080p30, true, QString()},
        SettledCase{"SelectACameraThatIsNotThere",
                    [](testsupport::SimRecorder& w) { w.platform.removeCamera(CameraPosition::front); },
                    [](testsupport::SimRecorder& w, state::RecorderState& s, Settled f) {
                        // The first prepare() is given no completion and is drained, so the one
                        // call counted belongs to selectCamera(). The back camera's selection and
                        // preview survive the failure, and the message reports it.
                        s.prepare();
                        w.drain();
                        s.selectCamera(CameraPosition::front, f);
                    },
                    k1080p30, true, kUnavailableText},
        SettledCase{"ChooseAnotherMode", {},
                    [](testsupport::SimRecorder& w, state::RecorderState& s, Settled f) {
                        s.prepare();
                        w.drain();
                        // Differs from the default that prepare() has just selected, so the
                        // expected selection can come from this call alone.
                        s.choose(k720p60, f);
                    },
                    k720p60, true, QString()}),
    [](const ::testing::TestParamInfo<SettledCase>& param) { return std::string(param.param.name); });

// Covers the path from the camera's formats through the engine to the selection, where
// DefaultModeTest calls the rule directly.
TEST_F(SetupFlowTest, SelectionFromTheEngineUsesTheDefaultModeRule) {
    // 1280 × 720 at 24 and 60, 1920 × 1080 at 60: no 30 anywhere.
    world.platform.addCamera(CameraPosition::back,
                             testsupport::formatsOffering({{{1280, 720}, 24}, k720p60, k1080p60}));
    auto& state = world.makeState();
    state.prepare();
    drain();

    EXPECT_EQ(state.modes(), (std::vector<VideoMode>{{{1280, 720}, 24}, k720p60, k1080p60}));
    // No mode offers 30, so the rule falls through to the first of the list: 1280 × 720 at 24,
    // although a larger size is available.
    EXPECT_EQ(state.selection(), (VideoMode{{1280, 720}, 24}));
    EXPECT_TRUE(state.previewReady());
}

TEST_F(SetupFlowTest, SwitchingCamerasSelectsTheNewCamerasDefaultEvenWhenItOffersTheOldSelection) {
    world.addStandardCameras();
    // The front camera offers 4k60 too, so the old selection could have been carried over. Ending
    // at 1080p30 shows that the default rule is applied afresh for each camera.
    world.platform.addCamera(CameraPosition::front, testsupport::formatsOffering({k720p30, k1080p30, k4k60}));
    auto& state = world.makeState();
    state.prepare();
    drain();
    state.choose(k4k60);
    drain();
    ASSERT_EQ(state.selection(), k4k60);

    state.selectCamera(CameraPosition::front);
    EXPECT_TRUE(state.configuring());
    drain();

    EXPECT_EQ(state.position(), CameraPosition::front);
    EXPECT_EQ(state.modes(), (std::vector<VideoMode>{k720p30, k1080p30, k4k60}));
    EXPECT_EQ(state.selection(), k1080p30);
    EXPECT_TRUE(state.previewReady());
    EXPECT_FALSE(state.configuring());
}

// Unlike prepare(), which reapplies the existing selection, selectCamera() does not treat the
// current camera as a special case.
TEST_F(SetupFlowTest, SelectingTheCurrentCameraRunsTheWholeSelectionAgain) {
    auto& state = ready();
    state.choose(k4k30);
    drain();
    const int inputs = world.platform.deviceInputsCreated();

    state.selectCamera(CameraPosition::back);
    drain();

    // One new input, and the chosen 4k30 gives way to the default 1080p30: selecting a camera
    // discards an earlier choice of mode, even on the same camera.
    EXPECT_EQ(world.platform.deviceInputsCreated(), inputs + 1);
    EXPECT_EQ(state.selection(), k1080p30);
}

// Two ways for a selection to fail. A case uses one or the other: once the front camera is removed
// there is none left to give an input error to.
struct FailedSelectionCase {
    const char* name;
    bool removeFrontCamera;          // no camera at the position
    platform::OptionalError inputError;  // the platform cannot create the input
    QString expectedMessage;
};

class FailedSelectionTest : public RecorderTest, public ::testing::WithParamInterface<FailedSelectionCase> {};

TEST_P(FailedSelectionTest, KeepsPositionModesAndSelectionAndShowsTheError) {
    auto& state = ready();
    // Moves the selection off the default, so that a failure which reset it to 1080p30 would be
    // noticed.
    state.choose(k4k60);
    drain();
    if (GetParam().removeFrontCamera) world.platform.removeCamera(CameraPosition::front);
    if (GetParam().inputError) world.platform.camera(CameraPosition::front)->failInputCreation(GetParam().inputError);

    state.selectCamera(CameraPosition::front);
    drain();

    EXPECT_EQ(state.message(), GetParam().expectedMessage);
    EXPECT_EQ(state.position(), CameraPosition::back);
    EXPECT_EQ(state.modes(), testsupport::standardBackModes());
    EXPECT_EQ(state.selection(), k4k60);
    // The failed attempt leaves the back camera's preview usable, so the user can go on recording
    // with it despite the message.
    EXPECT_TRUE(state.previewReady());
    EXPECT_FALSE(state.configuring());
}

// A missing camera is reported in the application's own words, whereas an error from the platform
// is shown with its text unchanged.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedSelectionTest,
    ::testing::Values(FailedSelectionCase{"NoCameraThere", true, std::nullopt, kUnavailableText},
                      FailedSelectionCase{"PlatformError", false, platform::sim::simError("Camera is in use by another app."),
                                          QString::fromUtf8("Camera is in use by another app.")}),
    [](const ::testing::TestParamInfo<FailedSelectionCase>& param) { return param.param.name; });

class ChooseOutsideReadyTest : public RecorderTest, public ::testing::WithParamInterface<Phase> {};

TEST_P(ChooseOutsideReadyTest, ChangesNothingAndCallsNothing) {
    auto& state = ready();
    reach(GetParam());
    // The set-up has already used the camera, so its counters are cleared here. From this point a
    // single touch by choose() would be visible.
    world.platform.camera(CameraPosition::back)->resetCounters();
    Notifications notes(state);

    state.choose(k720p60);
    // Drained before checking, so that work choose() had put off to a queue would be caught as
    // well as what it did at once.
    drain();

    EXPECT_EQ(notes.total(), 0);
    EXPECT_EQ(state.selection(), k1080p30);
    EXPECT_FALSE(state.configuring());
    EXPECT_TRUE(world.platform.camera(CameraPosition::back)->counters().untouched());
}

INSTANTIATE_TEST_SUITE_P(Phases, ChooseOutsideReadyTest,
                         ::testing::Values(Phase::Starting, Phase::Recording, Phase::Saving),
                         ::testing::PrintToStringParamName());

TEST_F(SetupFlowTest, FailedPreviewKeepsTheModeAndClearsPreviewReady) {
    auto& state = ready();
    // Makes locking the device fail, which the preview needs to apply a mode. The choice itself
    // succeeds and the failure comes later, on the capture queue.
    world.platform.camera(CameraPosition::back)->failLocking(platform::sim::simError("The device is busy."));

    state.choose(k720p60);
    // The new mode is in place before the engine has answered, and it stays after the failure.
    // This differs from a failed selectCamera(), which leaves the earlier selection standing.
    EXPECT_EQ(state.selection(), k720p60);
    EXPECT_TRUE(state.configuring());
    drain();

    EXPECT_EQ(state.selection(), k720p60);
    EXPECT_FALSE(state.previewReady());
    EXPECT_FALSE(state.configuring());
    EXPECT_EQ(state.message(), QString::fromUtf8("The device is busy."));
}

TEST_F(SetupFlowTest, SuccessfulPreviewClearsAMessageLeftByAFailure) {
    auto& state = ready();
    world.platform.camera(CameraPosition::back)->failLocking(platform::sim::simError("The device is busy."));
    state.choose(k720p60);
    drain();
    ASSERT_FALSE(state.message().isEmpty());

    world.platform.camera(CameraPosition::back)->failLocking(std::nullopt);
    // Choosing the mode that is already selected is not skipped: it sets the preview up again,
    // which makes it a way to retry after a failure.
    state.choose(k720p60);
    drain();

    EXPECT_TRUE(state.message().isEmpty());
    EXPECT_TRUE(state.previewReady());
}

TEST_F(SetupFlowTest, SuccessfulPreviewClearsTheSavedMessageOfAFinishedRecording) {
    auto& state = ready();
    reach(Phase::Saving);
    finishRecording();
    ASSERT_EQ(state.message(), kSavedText);

    // The saved text outlives the return to Ready. It goes when the next preview succeeds, here
    // the one prepare() makes by reapplying the selection.
    state.prepare();
    drain();

    EXPECT_TRUE(state.message().isEmpty());
}

TEST_F(SetupFlowTest, SelectionFinishingAfterARecordingBeganDoesNotLeaveTheControlsDisabled) {
    // The camera prompt is open while a recording starts (prepare() does not check its guards again
    // after the answer); the selection it then makes cannot preview outside ready.
    auto& state = ready();
    // Changed after ready() so that the next prepare() opens a prompt although a camera is already
    // selected and previewing.
    world.fakes.camera.status = AuthorizationStatus::notDetermined;
    state.prepare();
    // The order matters: prepare() has passed its guards while the phase was Ready, the recording
    // then begins, and the answer arrives last.
    reach(Phase::Recording);
    world.fakes.camera.answer(true);
    drain();

    EXPECT_EQ(state.phase(), Phase::Recording);
    // The selection raised configuring() and has no preview to lower it. Were it left raised,
    // prepare() would go on refusing after the recording had ended.
    EXPECT_FALSE(state.configuring());

    state.stop(false);
    drain();
    finishRecording();
    bool started = false;
    state.record([&](bool result) { started = result; });
    // Read without a drain: record() gives its answer before it returns here.
    EXPECT_TRUE(started) << "the next recording can start";
}

// The window's readiness: the preview is ready once a picture of it reached the screen, not when
// the engine says it runs; each new preview needs a picture of its own, and a screen that waited in
// vain turns Record off with a message. The command line (no picture required) is ready on the
// engine's word, as the tests above show.
class PictureOnScreenTest : public RecorderTest {
public:
    // Brings the engine's preview up with a picture still owed, which is where the tests below
    // start. The picture requirement and the launcher's wish are both set before prepare(), so
    // they are in force when the first preview comes up.
    state::RecorderState& previewing(bool launcherRecording = false) {
        world.addStandardCameras();
        world.fakes.camera.status = AuthorizationStatus::authorized;
        auto& state = world.makeState();
        state.setPictureRequired(true);
        if (launcherRecording) state.recordWhenReady();
        state.pictureShown();  // before any preview runs: a picture of nothing, not counted
        state.prepare();
        drain();
        return state;
    }
    // Drains after asking, so that an accepted recording has reached the movie output and its
    // start calls can be counted by the caller.
    bool recordAccepted(state::RecorderState& state) {
        bool started = false;
        state.record([&](bool result) { started = result; });
        drain();
        return started;
    }
    const QString missing = QString::fromUtf8("The camera’s picture does not reach the screen.");
};

TEST_F(PictureOnScreenTest, RecordWaitsForAPictureOfEachPreview) {
    auto& state = previewing();
    EXPECT_TRUE(state.previewRunning());
    EXPECT_FALSE(state.previewReady()) << "the engine's word alone";
    // The refusal is checked at both ends: the callback's answer is false, and the movie output
    // was not asked to start.
    EXPECT_FALSE(recordAccepted(state));
    EXPECT_EQ(output().startRecordingCalls(), 0);

    state.pictureShown();
    EXPECT_TRUE(state.previewReady());

    // Another mode: a new preview, whose picture has not been seen yet.
    state.choose(k720p30);
    state.pictureShown();  // while it is being set up: the last preview's picture
    drain();
    EXPECT_TRUE(state.previewRunning());
    EXPECT_FALSE(state.previewReady());
    state.pictureShown();
    EXPECT_TRUE(state.previewReady());
    EXPECT_TRUE(recordAccepted(state));
    // The phase stops at Starting because the platform's confirmation of the start is not
    // delivered in this test.
    EXPECT_EQ(state.phase(), Phase::Starting);
}

TEST_F(PictureOnScreenTest, NoPictureInTimeSaysSoAndALatePictureStillCounts) {
    auto& state = previewing();
    // The test reports the passing of the bound itself, so no real time has to go by.
    state.pictureOverdue();
    EXPECT_EQ(state.message(), missing);
    EXPECT_FALSE(state.previewReady());
    EXPECT_FALSE(recordAccepted(state));

    // Being overdue is not final: the same preview becomes ready with its late picture, without a
    // new prepare() or choose().
    state.pictureShown();
    EXPECT_TRUE(state.previewReady());
    EXPECT_TRUE(state.message().isEmpty()) << "the picture came: the message goes";

    // Overdue once the picture is there: nothing to say.
    state.pictureOverdue();
    EXPECT_TRUE(state.message().isEmpty());
    EXPECT_TRUE(state.previewReady());
}

// The launcher's "Start recording" records once the picture is on screen, and not at all when the
// screen waited for it in vain (the parameter: the bound passed before the picture came).
class LauncherPictureTest : public PictureOnScreenTest, public ::testing::WithParamInterface<bool> {};

// Takes the same steps for both parameters; the one difference is whether the bound passes before
// the picture is shown.
TEST_P(LauncherPictureTest, TheLaunchersRecordingWaitsForThePicture) {
    const bool overdueFirst = GetParam();
    auto& state = previewing(true);
    EXPECT_EQ(state.phase(), Phase::Ready) << "not before the picture";
    EXPECT_EQ(output().startRecordingCalls(), 0);
    if (overdueFirst) state.pictureOverdue();
    state.pictureShown();
    drain();
    // With the bound passed first, the launcher's wish is dropped: the late picture starts nothing
    // and the phase stays Ready. Otherwise the picture alone sets off exactly one start, with no
    // call to record() from the test.
    EXPECT_EQ(output().startRecordingCalls(), overdueFirst ? 0 : 1);
    EXPECT_EQ(state.phase(), overdueFirst ? Phase::Ready : Phase::Starting);
}

INSTANTIATE_TEST_SUITE_P(PictureInTimeOrAfterTheBound, LauncherPictureTest, ::testing::Bool());

}  // namespace
}  // namespace velvane::statetest
