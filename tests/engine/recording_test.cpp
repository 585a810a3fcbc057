// Recording and finalisation: start, stop, the two recording events, saving or discarding the file,
// and the callback sequences the owner sees.

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "recordings/clip_cache.h"
#include "platform/posix/file_manager.h"

namespace velvane::engine::test {
namespace {

using test::PrintTo;

namespace fs = std::filesystem;
using platform::UserInfoValue;
using platform::sim::recordingError;
using platform::sim::simError;

// A camera previewing 1080p30, with the owner's callbacks recorded in order.
class RecordingTest : public EngineTest {
protected:
    // Previews first and wires the callbacks afterwards, so events holds nothing but what the
    // recording under test causes. A fatal failure here makes the framework skip the test body.
    // preview returns an error or nothing, hence ASSERT_FALSE for success.
    void SetUp() override {
        ASSERT_TRUE(selectCamera(CameraPosition::back).ok());
        ASSERT_FALSE(preview(k1080p30));
        engine->onStarted = [this] {
            EXPECT_TRUE(main.isCurrent());
            events.push_back("started");
        };
        engine->onFinished = [this](RecordingOutcome outcome) {
            EXPECT_TRUE(main.isCurrent());
            events.push_back("finished");
            // The error is copied before the next line moves the outcome away; the other order
            // would read a moved-from value.
            finishErrors.push_back(outcome.error);
            recordingOutcomes.push_back(std::move(outcome));
        };
    }

    // The names in the Recordings folder, sorted.
    std::vector<std::string> files() const {
        // Lists in-progress and finished names alike, and anything else a test put there, so
        // comparing the whole list also proves that nothing extra was left behind.
        std::vector<std::string> names;
        std::error_code ignored;
        // A folder that does not exist yet gives an empty list: with an error code the iterator
        // starts at its end instead of throwing.
        for (const auto& entry : fs::directory_iterator(home.recordings(), ignored)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified; without the sort a comparison with more than one name
        // could fail at random.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Starts a recording and has the platform confirm it.
    void startRecording(VideoMode mode = k1080p30, bool sound = false) {
        // Ends with the confirmation handled and "started" in events, unless a stop is pending.
        // The ASSERT leaves only this helper, not the calling test, which runs on after a failure
        // here.
        engine->start(mode, sound);
        // The start is queued work: it must have run before there is a recording in the output for
        // the platform to confirm.
        drain();
        ASSERT_TRUE(output().deliverStart());
        drain();
    }

    // A UUID in text form is 32 hexadecimal digits and 4 hyphens, 36 characters. The same 36 begin
    // the in-progress and the finished name, which lets a test derive "X.mov" from
    // "X.partial.mov".
    static std::string uuidOf(const std::string& name) { return name.substr(0, 36); }

    // Callback names in the order they ran. Tests that set onPartFinished add "part" to the same
    // list, so one comparison covers the order across all three callbacks.
    std::vector<std::string> events;
    // Gains one entry for each onFinished, an empty one when the recording ended without error.
    // Comparing with a vector of one nullopt therefore proves both that the finish came once and
    // that it carried no error.
    std::vector<OptionalError> finishErrors;
    // Filled in step with finishErrors, except where a test clears this list between recordings;
    // from then on the indexes of the two no longer match.
    std::vector<RecordingOutcome> recordingOutcomes;
};

// Used with regex_match, so the whole name has to fit: upper-case digits only and nothing before
// or after.
const std::regex kInProgressName{"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.partial\\.mov"};

// Follows one recording through its three states: file created but unconfirmed, confirmed, and
// finished under its new name. The other tests shorten the first steps to startRecording.
TEST_F(RecordingTest, StartThenFinishSavesTheFileUnderItsFinishedName) {
    engine->start(k1080p30, false);
    drain();
    ASSERT_EQ(output().recordings().size(), 1u);
    const fs::path inProgress = output().recordings().front().file;
    EXPECT_EQ(inProgress.parent_path(), home.recordings());
    EXPECT_TRUE(std::regex_match(inProgress.filename().string(), kInProgressName)) << inProgress;
    // The file is in the folder as soon as the start has run, before the platform confirms
    // anything, so a recording that never gets going can still leave a file to clean up.
    EXPECT_EQ(files(), std::vector<std::string>{inProgress.filename().string()});
    EXPECT_TRUE(events.empty()) << "nothing is announced before the platform confirms the start";

    ASSERT_TRUE(output().deliverStart());
    // Runs only the capture queue. drain would empty both queues at once and could not show that
    // onStarted waits for the main queue.
    platform.captureQueue().runAll();
    EXPECT_TRUE(events.empty()) << "onStarted comes through the main queue";
    main.runAll();
    EXPECT_EQ(events, std::vector<std::string>{"started"});

    engine->stop(false);
    drain();
    EXPECT_EQ(output().stopRecordingCalls(), 1);
    ASSERT_TRUE(output().deliverFinish());
    drain();

    EXPECT_EQ(events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(finishErrors, std::vector<OptionalError>{std::nullopt});
    EXPECT_EQ(files(), std::vector<std::string>{uuidOf(inProgress.filename().string()) + ".mov"});
    EXPECT_TRUE(session().isRunning()) << "a stop without suspend keeps the preview";
    // Running now is not enough: a session stopped and started again would pass the check above,
    // so the count of stops is checked too.
    EXPECT_EQ(session().counters().stopRunning, 0);
    expectConsistentPlatformUse();
}

TEST_F(RecordingTest, FinishedClipIsListedByTheStore) {
    startRecording();
    engine->stop(false);
    drain();
    ASSERT_TRUE(output().deliverFinish());
    drain();

    // Called on the class, without the engine that made the recording: the clip is found through
    // the folder on disk and not through anything the engine remembers.
    const auto clips = CaptureEngine::clips();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips.front().url.parent_path(), home.recordings());
    EXPECT_EQ(clips.front().url.filename().string(), files().front());
}

// A start that cannot begin: onFinished with the error, nothing else, and no file.
struct StartFailure {
    std::string name;
    // Runs after SetUp's preview has succeeded and right before the start, so what it breaks is
    // met by the start alone.
    std::function<void(RecordingTest&, SimPlatform&, const fs::path& documents)> arrange;
    VideoMode mode;
    bool sound;
    // A predicate and not a value, because some causes must pass the platform's error on unchanged
    // while others are turned into an error of the engine's own.
    std::function<bool(const Error&)> expected;
};

class StartFailureTest : public RecordingTest, public ::testing::WithParamInterface<StartFailure> {};

// The same object is handed to the simulation and compared with what onFinished reports, so
// equality shows that the error came through unaltered.
const Error kMicrophoneInputError = simError("Cannot use Microphone.", -11852);
const Error kLockError = simError("Back Camera is in use by another application.", -11847);

// Checks the text as well as the kind, since this description tells the user what to do. Changing
// the wording in the engine means changing it here.
bool isMicrophoneError(const Error& e) {
    return isCaptureError(e, CaptureError::microphone) &&
           e.description == "The microphone isn\u2019t available. Turn off audio to record silently.";
}
bool isUnavailableError(const Error& e) { return isCaptureError(e, CaptureError::unavailable); }

// A failed start must have exactly one effect on the owner, the finish with its error. The output
// may not have been asked to record, and locks and configurations opened on the way must be closed
// again, whichever step failed.
TEST_P(StartFailureTest, ReportsTheErrorThroughOnFinishedOnly) {
    GetParam().arrange(*this, platform, home.documents());
    engine->start(GetParam().mode, GetParam().sound);
    drain();

    EXPECT_EQ(events, std::vector<std::string>{"finished"});
    ASSERT_EQ(finishErrors.size(), 1u);
    // Guards the dereference below: a finish that carries no error ends the test here.
    ASSERT_TRUE(finishErrors.front());
    EXPECT_TRUE(GetParam().expected(*finishErrors.front())) << finishErrors.front()->description;
    EXPECT_EQ(output().startRecordingCalls(), 0);
    std::error_code ignored;
    // How far the start got decides whether the folder exists. In the case with a file in its
    // place this is false, and there is no folder to look into.
    if (fs::is_directory(home.recordings(), ignored)) {
        EXPECT_TRUE(files().empty());
    }
    expectConsistentPlatformUse();
}

INSTANTIATE_TEST_SUITE_P(
    Causes, StartFailureTest,
    ::testing::Values(
        StartFailure{"NoMicrophone", [](auto&, SimPlatform& sim, auto&) { sim.removeMicrophone(); }, k1080p30, true,
                     isMicrophoneError},
        StartFailure{"MicrophoneInputCannotBeCreated",
                     [](auto&, SimPlatform& sim, auto&) { sim.microphone()->failInputCreation(kMicrophoneInputError); },
                     k1080p30, true, [](const Error& e) { return e == kMicrophoneInputError; }},
        StartFailure{"SessionRefusesMicrophone",
                     [](auto&, SimPlatform& sim, auto&) { sim.session().refuseDevice(sim.microphone()->uniqueID()); },
                     k1080p30, true, isMicrophoneError},
        StartFailure{"ModeNotOffered", [](auto&, SimPlatform&, auto&) {}, VideoMode{{1920, 1080}, 240}, false,
                     isUnavailableError},
        StartFailure{"LockFails",
                     [](auto&, SimPlatform& sim, auto&) { sim.camera(CameraPosition::back)->failLocking(kLockError); },
                     k1080p60, false, [](const Error& e) { return e == kLockError; }},
        StartFailure{"SessionDoesNotRun",
                     [](auto&, SimPlatform& sim, auto&) {
                         // Both lines are needed. The session still runs from SetUp's preview, so
                         // refusing later starts alone would change nothing; it is stopped first
                         // and then kept from coming up again.
                         sim.session().setRunning(false);
                         sim.session().setRunsAfterStart(false);
                     },
                     k1080p30, false, isUnavailableError},
        StartFailure{"NoVideoConnection",
                     [](auto&, SimPlatform& sim, auto&) { sim.movieOutput().setHasVideoConnection(false); }, k1080p30,
                     false, isUnavailableError},
        StartFailure{"VideoConnectionDisabled",
                     [](auto&, SimPlatform& sim, auto&) { sim.movieOutput().videoConnection().setEnabled(false); },
                     k1080p30, false, isUnavailableError},
        StartFailure{"RecordingsFolderCannotBeMade",
                     [](auto&, SimPlatform&, const fs::path& documents) {
                         // A file where the folder belongs: creating it fails even for root.
                         fs::create_directories(documents);
                         // The unnamed stream is closed at the end of this statement, so the file
                         // is on disk before the engine tries to make the folder.
                         std::ofstream(documents / "Recordings") << "in the way";
                     },
                     k1080p30, false,
                     [](const Error& e) {
                         // Asks for the folder again and compares errors, which avoids spelling
                         // out a system message. The cause has to reach the owner as it is and not
                         // as a general "unavailable".
                         const auto expected = CaptureEngine::clipFolder();
                         return !expected.ok() && e == expected.error() &&
                                !isCaptureError(e, CaptureError::unavailable);
                     }}),
    CaseName{});

TEST_F(RecordingTest, FailedStartKeepsItsPreparationAndLeavesNothingPending) {
    // The microphone is added and the session started before the missing connection is noticed;
    // both stay as they are.
    session().setRunning(false);
    // Set up so that the failure comes late: sound, rate and session are all dealt with before the
    // connection is looked at, which makes the kept preparation visible below.
    output().setHasVideoConnection(false);
    engine->start(k1080p60, true);
    drain();
    ASSERT_EQ(events, std::vector<std::string>{"finished"});
    EXPECT_NE(session().inputFor(*microphone), nullptr);
    EXPECT_EQ(back->activeVideoMinFrameDuration(), (MediaTime{1, 60}));
    EXPECT_TRUE(session().isRunning());

    // Nothing is pending, so the next start is accepted.
    output().setHasVideoConnection(true);
    engine->start(k1080p60, true);
    drain();
    // One call in total: the failed start never reached the output, so the count belongs to the
    // second start alone.
    EXPECT_EQ(output().startRecordingCalls(), 1);
}

TEST_F(RecordingTest, SecondStartIsIgnoredWithoutCallback) {
    engine->start(k1080p30, false);
    // Issued before any queue has run, so the first start is pending and not yet recording. It
    // asks for sound and 60 frames per second, unlike the first, so that any trace of it would
    // show as a microphone input or a frame duration of 1/60.
    engine->start(k1080p60, true);
    drain();
    EXPECT_EQ(output().startRecordingCalls(), 1);
    EXPECT_EQ(files().size(), 1u);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(session().inputFor(*microphone), nullptr) << "the ignored start changed nothing";
    EXPECT_EQ(back->activeVideoMinFrameDuration(), (MediaTime{1, 30}));

    // Also while recording.
    ASSERT_TRUE(output().deliverStart());
    // The confirmation has been delivered but not drained yet; the start is queued behind it and
    // still must be ignored without an onFinished.
    engine->start(k1080p30, false);
    drain();
    EXPECT_EQ(output().startRecordingCalls(), 1);
    EXPECT_EQ(events, std::vector<std::string>{"started"});
}

// A stop that arrives before the platform confirms the start: no onStarted; the recording is
// stopped as soon as it begins, then finished.
struct EarlyStop {
    std::string name;
    bool drainBetween;            // the start has run on the queue before the stop is called
    bool outputAlreadyRecording;  // the output reports recording before the confirmation
};

class EarlyStopTest : public RecordingTest, public ::testing::WithParamInterface<EarlyStop> {};

TEST_P(EarlyStopTest, NeverAnnouncesTheRecording) {
    engine->start(k1080p30, false);
    // Without this drain the start and the stop wait on the queue together and run one after the
    // other, so the stop finds a start the platform has not confirmed.
    if (GetParam().drainBetween) drain();
    if (GetParam().outputAlreadyRecording) output().setReportsRecording(true);
    engine->stop(false);
    drain();
    // The output is asked to stop only if it reports that it is recording. Otherwise the stop is
    // remembered and carried out at the confirmation, so the count is 0 here and rises with
    // deliverStart.
    EXPECT_EQ(output().stopRecordingCalls(), GetParam().outputAlreadyRecording ? 1 : 0);

    ASSERT_TRUE(output().deliverStart());
    drain();
    // At least one and not exactly one: when the output already reported recording, the stop above
    // has been counted before the confirmation.
    EXPECT_GE(output().stopRecordingCalls(), 1) << "the confirmation stops the recording at once";
    EXPECT_TRUE(events.empty());

    ASSERT_TRUE(output().deliverFinish());
    drain();
    EXPECT_EQ(events, std::vector<std::string>{"finished"});
    EXPECT_EQ(finishErrors, std::vector<OptionalError>{std::nullopt});
    ASSERT_EQ(files().size(), 1u);
    // Both checks are needed, because a name ending in ".partial.mov" ends in ".mov" too.
    EXPECT_TRUE(files().front().ends_with(".mov") && !files().front().ends_with(".partial.mov"));
}

INSTANTIATE_TEST_SUITE_P(Timings, EarlyStopTest,
                         ::testing::Values(EarlyStop{"StopQueuedRightAfterStart", false, false},
                                           EarlyStop{"StopAfterStartRan", true, false},
                                           EarlyStop{"OutputAlreadyRecording", true, true}),
                         CaseName{});

TEST_F(RecordingTest, PlatformEndingBeforeConfirmationFinishesWithItsError) {
    engine->start(k1080p30, false);
    drain();
    // An error without the successfully-finished entry, so the file does not count as complete and
    // is removed.
    const Error failure = recordingError(std::nullopt);
    ASSERT_TRUE(output().deliverFinish(failure));
    drain();
    EXPECT_EQ(events, std::vector<std::string>{"finished"});
    EXPECT_EQ(finishErrors, std::vector<OptionalError>{failure});
    EXPECT_TRUE(files().empty());

    engine->start(k1080p30, false);
    drain();
    // The count covers the whole test: 2 means that the second start got through. Had the first
    // stayed pending, it would have been ignored and the count left at 1.
    EXPECT_EQ(output().startRecordingCalls(), 2) << "nothing is pending any more";
}

struct IdleStop {
    std::string name;
    bool suspend;
    bool sessionRunsAfterwards;
};

class IdleStopTest : public RecordingTest, public ::testing::WithParamInterface<IdleStop> {};

TEST_P(IdleStopTest, WithNothingPendingOnlySuspendStopsTheSession) {
    engine->stop(GetParam().suspend);
    drain();
    // With no recording there is no finish to wait for, so a suspending stop ends the session at
    // once; a plain stop leaves the preview alone.
    EXPECT_EQ(session().isRunning(), GetParam().sessionRunsAfterwards);
    EXPECT_EQ(output().stopRecordingCalls(), 0);
    EXPECT_TRUE(events.empty());
    // A later recording starts normally and, without suspend, ends with the session running.
    startRecording();
    EXPECT_EQ(events, std::vector<std::string>{"started"});
}

INSTANTIATE_TEST_SUITE_P(Stops, IdleStopTest,
                         ::testing::Values(IdleStop{"KeepSession", false, true}, IdleStop{"Suspend", true, false}),
                         CaseName{});

TEST_F(RecordingTest, SuspendingStopEndsTheSessionOnlyAfterTheFinish) {
    startRecording();
    engine->stop(true);
    drain();
    EXPECT_EQ(output().stopRecordingCalls(), 1);
    EXPECT_TRUE(session().isRunning()) << "the session keeps running until the file is finished";

    ASSERT_TRUE(output().deliverFinish());
    drain();
    EXPECT_FALSE(session().isRunning());
    // Exactly one stop for the request and the finish together: the request only notes the wish,
    // and the finish carries it out.
    EXPECT_EQ(session().counters().stopRunning, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(finishErrors, std::vector<OptionalError>{std::nullopt});
}

TEST_F(RecordingTest, SuspendStaysSetForALaterRecordingUntilPreview) {
    startRecording();
    // Sets the suspend wish, which outlives this recording. A later stop(false) does not take it
    // back; only the preview further down does.
    engine->stop(true);
    drain();
    ASSERT_TRUE(output().deliverFinish());
    drain();
    ASSERT_FALSE(session().isRunning());

    // No preview in between: the next recording restarts the session and, although stopped without
    // suspend, ends it again when it finishes.
    startRecording();
    EXPECT_TRUE(session().isRunning());
    engine->stop(false);
    drain();
    ASSERT_TRUE(output().deliverFinish());
    drain();
    EXPECT_FALSE(session().isRunning());

    // A preview clears it.
    ASSERT_FALSE(preview(k1080p30));
    startRecording();
    engine->stop(false);
    drain();
    ASSERT_TRUE(output().deliverFinish());
    drain();
    EXPECT_TRUE(session().isRunning());
    // One finish for each of the three recordings, so restarting a suspended session neither lost
    // nor doubled a callback.
    EXPECT_EQ(std::count(events.begin(), events.end(), "finished"), 3);
}

TEST_F(RecordingTest, InterruptionStopsTheRecordingButNotTheSession) {
    startRecording();
    // No stop is called in this test: the engine itself answers the interruption by stopping the
    // output, and the file is then saved as after an ordinary stop.
    session().interrupt();
    drain();
    EXPECT_EQ(output().stopRecordingCalls(), 1);
    ASSERT_TRUE(output().deliverFinish());
    drain();
    EXPECT_EQ(events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_TRUE(session().isRunning());
    EXPECT_EQ(files().size(), 1u);
}

// How the platform ends a recording decides whether the file stays.
struct FinishOutcome {
    std::string name;
    std::optional<UserInfoValue> flag;  // under the successfully-finished key; absent: no entry
    bool saved;
};

class FinishOutcomeTest : public RecordingTest, public ::testing::WithParamInterface<FinishOutcome> {};

// The flag counts only as a boolean that is true. The number 1 and the text "true" are refused
// like a missing entry, so a converting comparison in the engine would fail here. The error
// reaches the owner even when the clip is kept.
TEST_P(FinishOutcomeTest, SavesOnlyWhenTheErrorDeclaresTheFileComplete) {
    startRecording();
    const std::string name = output().recordings().front().file.filename().string();
    const Error failure = recordingError(GetParam().flag);
    ASSERT_TRUE(output().deliverFinish(failure));
    drain();

    EXPECT_EQ(events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(finishErrors, std::vector<OptionalError>{failure}) << "the platform's error is reported either way";
    if (GetParam().saved) {
        EXPECT_EQ(files(), std::vector<std::string>{uuidOf(name) + ".mov"});
    } else {
        EXPECT_TRUE(files().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, FinishOutcomeTest,
    ::testing::Values(FinishOutcome{"FlagTrue", UserInfoValue{true}, true},
                      FinishOutcome{"FlagFalse", UserInfoValue{false}, false},
                      FinishOutcome{"NoFlag", std::nullopt, false},
                      FinishOutcome{"FlagIsANumber", UserInfoValue{std::int64_t{1}}, false},
                      FinishOutcome{"FlagIsText", UserInfoValue{std::string{"true"}}, false}),
    CaseName{});

// A recording in parts under a 40-byte cap, part by part: each part kept becomes a clip at once; one
// that failed is dropped and the recording goes on; past the cap the oldest parts of this recording
// go, never the newest one, nor another recording's clip (even one larger than the cap).
TEST_F(RecordingTest, PartsBecomeClipsAndTheCapDeletesOnlyThisRecordingsOldestParts) {
    {
        // Nothing has recorded yet, so the folder has to be made here. The surrounding block
        // closes the stream, which puts all 100 bytes on disk before the engine adds up any sizes.
        fs::create_directories(home.recordings());
        std::ofstream other(home.recordings() / "OTHER.mov", std::ios::binary);
        other << std::string(100, 'x');
    }
    std::vector<PartOutcome> outcomes;
    // The engine keeps this callback, which refers to locals of the test; no part may be delivered
    // once the body has returned.
    engine->onPartFinished = [&](PartOutcome outcome) {
        EXPECT_TRUE(main.isCurrent());
        events.push_back("part");
        outcomes.push_back(std::move(outcome));
    };
    engine->start(k1080p30, false, LongRecording{std::chrono::seconds(60), 40});
    drain();
    EXPECT_EQ(output().partDuration(), std::chrono::nanoseconds(std::chrono::seconds(60)));
    ASSERT_TRUE(output().deliverStart());
    drain();

    struct Step {
        const char* name;
        OptionalError error;
        std::uintmax_t bytes;
        bool saved;
        // Parts deleted because of this step alone, not a running total.
        int removed;
        std::size_t ownClips;  // of this recording, after the step
    };
    // Traced with the cap of 40: 16, then 32 bytes are kept; the failed part adds nothing; the
    // next makes 48, so the oldest goes and 32 remain; 100 more make 132, so both 16-byte parts
    // go. The 100 bytes left are over the cap, but the newest part is never deleted.
    const Step steps[] = {
        {"first part", std::nullopt, 16, true, 0, 1},
        {"second part, 32 bytes kept", std::nullopt, 16, true, 0, 2},
        {"a part that failed", recordingError(std::nullopt), 16, false, 0, 2},
        {"48 bytes: the first part goes", std::nullopt, 16, true, 1, 2},
        {"a part larger than the cap stays alone", std::nullopt, 100, true, 2, 1},
    };
    std::vector<std::string> clipsKept;
    std::vector<fs::path> partFiles;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // What the list remembered of the kept parts: it goes with the parts the cap deletes.
        for (const std::string& kept : clipsKept) {
            // Gives the clips a cache entry, so that its deletion can be seen. clipsKept still
            // names clips the cap has deleted by now; a name that yields no key is passed over.
            if (const auto key = recordings::clipCacheKey(home.recordings() / kept)) {
                ASSERT_TRUE(recordings::writeCacheFile(recordings::infoPath(recordings::clipCacheFolder(), *key),
                                                       recordings::encodeClipInfo({60, false})));
            }
        }
        // Read before the part is delivered: afterwards the output is already writing the next
        // part, and the front recording names that file instead.
        const fs::path file = output().recordings().front().file;
        ASSERT_TRUE(output().deliverPart(step.error, step.bytes));
        drain();
        ASSERT_FALSE(outcomes.empty());
        EXPECT_EQ(outcomes.back().saved, step.saved);
        EXPECT_EQ(outcomes.back().removedParts, step.removed);
        EXPECT_EQ(outcomes.back().error, step.error);
        // The list only grows. The count below looks each name up in the folder, which gives the
        // clips of this recording that still exist and leaves out OTHER.mov and the part in
        // progress.
        if (step.saved) clipsKept.push_back(recordings::finishedURL(file).filename().string());
        partFiles.push_back(file);
        std::size_t own = 0;
        for (const std::string& name : files()) own += std::count(clipsKept.begin(), clipsKept.end(), name);
        EXPECT_EQ(own, step.ownClips);
        EXPECT_TRUE(fs::exists(home.recordings() / "OTHER.mov"));
        EXPECT_TRUE(fs::exists(output().recordings().front().file)) << "the part in progress";
        std::size_t cached = 0;
        std::error_code ec;
        // Steps with an error code because the cache folder may not exist, as after the first
        // part; the loop is then skipped and the count stays 0.
        for (fs::directory_iterator entry(recordings::clipCacheFolder(), ec); !ec && entry != fs::directory_iterator();
             entry.increment(ec)) {
            ++cached;
        }
        // An upper bound, since entries are written at the start of a step and the newest part has
        // none yet. In the fourth step two entries exist, one goes with the first part, and 1 is
        // left against 2 clips.
        EXPECT_LE(cached, step.ownClips) << "no cache entry outlives its part";
    }
    EXPECT_EQ(output().stopRecordingCalls(), 0) << "a failed part does not stop the recording";
    EXPECT_TRUE(fs::exists(home.recordings() / clipsKept.back())) << "the newest part stays, however large";

    // The last part (16 bytes) ends with the recording: the 100-byte part before it now goes too.
    const fs::path last = output().recordings().front().file;
    ASSERT_TRUE(output().deliverFinish());
    drain();
    std::vector<std::string> left{"OTHER.mov", recordings::finishedURL(last).filename().string()};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(files(), left);
    // The finish of the recording also closes its last part, so five steps give six part reports,
    // the sixth ahead of "finished".
    ASSERT_EQ(outcomes.size(), std::size(steps) + 1);
    EXPECT_TRUE(outcomes.back().saved);
    EXPECT_EQ(outcomes.back().removedParts, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"started", "part", "part", "part", "part", "part", "part", "finished"}));

    // Every part, the failed one included, carries the recording's identifier and its place in it,
    // so that the list can show them together after a crash as well.
    partFiles.push_back(last);
    // Taken from the in-progress names, since the failed part never got a finished one.
    const auto first = recordings::partName(partFiles.front());
    ASSERT_TRUE(first);
    for (std::size_t i = 0; i < partFiles.size(); ++i) {
        const auto part = recordings::partName(partFiles[i]);
        ASSERT_TRUE(part) << partFiles[i];
        EXPECT_EQ(part->recording, first->recording) << partFiles[i];
        // Numbers start at 1 and have no gaps: the failed part keeps number 3 and the one after it
        // is number 4.
        EXPECT_EQ(part->number, static_cast<int>(i) + 1) << partFiles[i];
        EXPECT_TRUE(partFiles[i].filename().string().ends_with(".partial.mov"));
    }
}

TEST_F(RecordingTest, ARecordingWithoutPartsIsOneMovieAndReportsNoParts) {
    engine->onPartFinished = [&](PartOutcome) { events.push_back("part"); };
    // A cap without a part length: with no parts to delete, the 40 bytes have no effect and the
    // single movie is kept.
    engine->start(k1080p30, false, LongRecording{std::nullopt, 40});
    drain();
    EXPECT_EQ(output().partDuration(), std::nullopt);
    ASSERT_TRUE(output().deliverStart());
    // The finish follows the confirmation with no drain between them, so both wait on the queue
    // together and still have to reach the owner in order.
    ASSERT_TRUE(output().deliverFinish());
    drain();
    EXPECT_EQ(events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(files().size(), 1u);
}

// The outcome names what a recording left, so that nobody has to look in the folder: its clips in the
// order recorded (the parts the cap kept, each still on disk), what the cap deleted and what was lost.
TEST_F(RecordingTest, TheOutcomeNamesTheClipsLeftInOrderAndWhatWasDeletedOrLost) {
    engine->start(k1080p30, false, LongRecording{std::chrono::seconds(60), 40});
    drain();
    ASSERT_TRUE(output().deliverStart());
    std::vector<fs::path> partFiles;
    // The errors of the first four parts in order; the second part is the one lost. A fifth part
    // ends with the recording.
    const OptionalError partErrors[] = {std::nullopt, recordingError(std::nullopt), std::nullopt, std::nullopt};
    for (const OptionalError& error : partErrors) {
        partFiles.push_back(output().recordings().front().file);
        ASSERT_TRUE(output().deliverPart(error, 16));
        drain();
    }
    partFiles.push_back(output().recordings().front().file);
    ASSERT_TRUE(output().deliverFinish());
    drain();

    ASSERT_EQ(recordingOutcomes.size(), 1u);
    const RecordingOutcome& outcome = recordingOutcomes.front();
    // Kept: parts 1, 3, 4 and 5 of 16 bytes each under a cap of 40: parts 1 and 3 went.
    const std::vector<fs::path> expected{recordings::finishedURL(partFiles[3]), recordings::finishedURL(partFiles[4])};
    // Indexes 3 and 4 are parts 4 and 5. The outcome gives finished names, while partFiles holds
    // the in-progress ones, hence the conversion.
    EXPECT_EQ(outcome.clips, expected);
    for (const fs::path& clip : outcome.clips) EXPECT_TRUE(fs::exists(clip)) << clip;
    // The total for the whole recording, unlike the figure in each part's report. Parts 1 and 3
    // make 32 bytes; part 4 makes 48 and part 1 goes; part 5 makes 48 again and part 3 goes.
    EXPECT_EQ(outcome.removedParts, 2);
    EXPECT_EQ(outcome.lostParts, 1);
    // A lost part is counted but does not make the recording a failed one: the error is that of
    // the final finish only.
    EXPECT_EQ(outcome.error, std::nullopt);
}

struct MovieOutcomeCase {
    const char* name;
    OptionalError error;  // the finish event's
    // Whether the clip stays, which does not follow from the error alone: the third case has an
    // error and keeps its movie.
    bool kept;
};

class MovieOutcome : public RecordingTest, public ::testing::WithParamInterface<MovieOutcomeCase> {};

TEST_P(MovieOutcome, NamesTheMovieExactlyWhenItWasKept) {
    const MovieOutcomeCase& c = GetParam();
    engine->start(k1080p30, false);
    drain();
    ASSERT_TRUE(output().deliverStart());
    const fs::path file = output().recordings().front().file;
    ASSERT_TRUE(output().deliverFinish(c.error));
    drain();
    ASSERT_EQ(recordingOutcomes.size(), 1u);
    const RecordingOutcome& outcome = recordingOutcomes.front();
    EXPECT_EQ(outcome.clips, c.kept ? std::vector<fs::path>{recordings::finishedURL(file)} : std::vector<fs::path>{});
    // Error and clips are independent, so an owner has to look at both: a movie can be complete
    // although its recording ended with an error.
    EXPECT_EQ(outcome.error.has_value(), c.error.has_value());
    EXPECT_EQ(outcome.removedParts, 0);
    // Zero even when the movie was removed: this counts parts of a recording made in parts, and
    // here the empty clip list and the error tell the loss.
    EXPECT_EQ(outcome.lostParts, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Finishes, MovieOutcome,
    ::testing::Values(MovieOutcomeCase{"Saved", std::nullopt, true},
                      MovieOutcomeCase{"FailedAndRemoved", recordingError(std::nullopt), false},
                      MovieOutcomeCase{"FailedButFinished", recordingError(UserInfoValue{true}), true}),
    [](const ::testing::TestParamInfo<MovieOutcomeCase>& param) { return std::string(param.param.name); });

// A start that cannot begin leaves nothing, and says why.
TEST_F(RecordingTest, TheOutcomeOfAStartThatCouldNotBeginHasNoClips) {
    output().setHasVideoConnection(false);
    engine->start(k1080p30, false);
    drain();
    ASSERT_EQ(recordingOutcomes.size(), 1u);
    EXPECT_TRUE(recordingOutcomes.front().clips.empty());
    EXPECT_TRUE(recordingOutcomes.front().error.has_value());
}

// A length limit (the command line's --seconds) is the output's to keep, for the recording it was
// given with: the next recording, started without one, runs until stopped.
TEST_F(RecordingTest, ALengthLimitReachesTheOutputForItsRecordingOnly) {
    engine->start(k1080p30, false, LongRecording{}, std::chrono::milliseconds(2500));
    drain();
    // 2.5 seconds is not a whole number of seconds, so a limit rounded on its way to the output
    // would fail this comparison.
    EXPECT_EQ(output().maxRecordedDuration(), std::chrono::nanoseconds(std::chrono::milliseconds(2500)));
    ASSERT_TRUE(output().deliverStart());
    ASSERT_TRUE(output().deliverFinish());
    drain();
    EXPECT_EQ(files().size(), 1u);

    // Gives a part length but no limit, the reverse of the first start. Each start must set both
    // values in the output, the absent one included, or the earlier 2.5 seconds would end this
    // recording.
    engine->start(k1080p30, false, LongRecording{std::chrono::seconds(60), std::nullopt});
    drain();
    EXPECT_EQ(output().maxRecordedDuration(), std::nullopt) << "the limit stuck to the next recording";
    EXPECT_EQ(output().partDuration(), std::chrono::nanoseconds(std::chrono::seconds(60)));
    ASSERT_TRUE(output().deliverStart());
    ASSERT_TRUE(output().deliverFinish());
    drain();
    EXPECT_EQ(events, (std::vector<std::string>{"started", "finished", "started", "finished"}));
}

// A camera slower than its mode: what it delivered while recording is measured by the output, and
// the outcome says so when it is well under the mode's rate (the clip itself is kept as any other).
// Measures before the recording and after its finish belong to no recording.
TEST_F(RecordingTest, ACameraSlowerThanItsModeIsToldInTheOutcome) {
    struct Case {
        const char* name;
        double share;           // of the mode's pictures the camera delivers
        std::vector<int> windows;  // milliseconds of recording measured, window by window
        std::optional<double> told;  // pictures a second the outcome reports
    };
    // All at 30 pictures a second, where 27 is the least that still passes. 0.95 gives 28.5 and is
    // not told; a sixth gives 5 and a half gives 15. 1000 and 500 ms make 1.5 seconds, less than
    // the 2 seconds needed to judge, so the slow camera goes unmentioned.
    const Case cases[] = {
        {"keeps up", 1.0, {1000, 1000, 1000}, std::nullopt},
        {"a picture in twenty missing", 0.95, {1000, 1000, 1000}, std::nullopt},
        {"a sixth of them, as vimc at 1080p", 1.0 / 6, {1000, 1000, 1000}, 5.0},
        {"half of them", 0.5, {1000, 1000, 1000, 1000}, 15.0},
        {"too short to tell", 0.5, {1000, 500}, std::nullopt},
        {"nothing measured", 0.5, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the size check below at one for each case; events and finishErrors go on growing
        // but are not looked at here.
        recordingOutcomes.clear();
        back->setDeliveredShare(c.share);
        startRecording();
        for (const int window : c.windows) ASSERT_TRUE(output().deliverRecordedTime(std::chrono::milliseconds(window)));
        ASSERT_TRUE(output().deliverFinish());
        drain();
        ASSERT_EQ(recordingOutcomes.size(), 1u);
        const RecordingOutcome& outcome = recordingOutcomes.front();
        EXPECT_EQ(outcome.clips.size(), 1u);
        EXPECT_FALSE(outcome.error.has_value());
        ASSERT_EQ(outcome.slowDelivery.has_value(), c.told.has_value());
        if (c.told) {
            // A tolerance, because the rate is computed from a share such as 1/6, which has no
            // exact binary value.
            EXPECT_NEAR(outcome.slowDelivery->delivered, *c.told, 0.01);
            EXPECT_EQ(outcome.slowDelivery->asked, 30);
        }
    }

    // What the last recording measured does not reach the next one, which keeps up.
    recordingOutcomes.clear();
    back->setDeliveredShare(0.5);
    startRecording();
    ASSERT_TRUE(output().deliverRecordedTime(std::chrono::seconds(3)));
    ASSERT_TRUE(output().deliverFinish());
    // The first finish is still queued here. The drain inside startRecording handles it before the
    // new start, so each measure is closed by its own recording's finish although the two follow
    // without a pause.
    back->setDeliveredShare(1);
    startRecording();
    ASSERT_TRUE(output().deliverRecordedTime(std::chrono::seconds(3)));
    ASSERT_TRUE(output().deliverFinish());
    drain();
    ASSERT_EQ(recordingOutcomes.size(), 2u);
    EXPECT_TRUE(recordingOutcomes[0].slowDelivery.has_value());
    EXPECT_FALSE(recordingOutcomes[1].slowDelivery.has_value()) << "the slow recording's measure stuck to the next";
}

// In parts, the whole recording is judged: each part's measures add up.
TEST_F(RecordingTest, ASlowCameraIsJudgedOverEveryPartOfARecording) {
    back->setDeliveredShare(0.5);
    engine->start(k1080p30, false, LongRecording{std::chrono::seconds(1), std::nullopt});
    drain();
    ASSERT_TRUE(output().deliverStart());
    // At half of 30 a second, 1.2 seconds bring 18 pictures. Both parts together give 36 in 2.4
    // seconds, which is 15 a second and long enough to judge; 1.2 seconds alone would be under the
    // 2 needed.
    ASSERT_TRUE(output().deliverRecordedTime(std::chrono::milliseconds(1200)));
    ASSERT_TRUE(output().deliverPart());
    ASSERT_TRUE(output().deliverRecordedTime(std::chrono::milliseconds(1200)));
    ASSERT_TRUE(output().deliverFinish());
    drain();
    ASSERT_EQ(recordingOutcomes.size(), 1u);
    ASSERT_TRUE(recordingOutcomes.front().slowDelivery.has_value()) << "2.4 s over two parts, neither enough alone";
    EXPECT_NEAR(recordingOutcomes.front().slowDelivery->delivered, 15, 0.01);
}

TEST(DeliveryJudgement, WellUnderTheRateOverEnoughTimeIsSlow) {
    using platform::PictureDelivery;
    using std::chrono::milliseconds;
    // 54 pictures in 2 seconds are 27 a second, nine tenths of 30. The limit itself still passes,
    // and 2000 ms is just long enough to be judged.
    EXPECT_EQ(judgeDelivery(PictureDelivery{54, milliseconds(2000)}, 30), std::nullopt) << "exactly nine in ten";
    // One picture fewer gives 26.5 a second, under the limit of 27.
    EXPECT_EQ(judgeDelivery(PictureDelivery{53, milliseconds(2000)}, 30), (SlowDelivery{26.5, 30}));
    // About 5 a second would be slow, but the time is one millisecond short, so nothing is said.
    EXPECT_EQ(judgeDelivery(PictureDelivery{10, milliseconds(1999)}, 30), std::nullopt) << "under the time judged";
    // No pictures over enough time is a result and is told as a rate of 0; it must not be confused
    // with nothing having been measured.
    EXPECT_EQ(judgeDelivery(PictureDelivery{0, milliseconds(3000)}, 30), (SlowDelivery{0, 30}));
    EXPECT_EQ(judgeDelivery(PictureDelivery{90, milliseconds(3000)}, 0), std::nullopt) << "no rate asked";
    EXPECT_EQ(judgeDelivery(PictureDelivery{200, milliseconds(3000)}, 30), std::nullopt) << "faster is not slow";
}

// The news of a part can come after its recording's finish (the camera stopped as the part ended):
// the part is kept as a clip all the same, and the finished recording hears nothing more.
TEST_F(RecordingTest, APartReportedAfterItsRecordingEndedIsStillKept) {
    engine->onPartFinished = [&](PartOutcome) { events.push_back("part"); };
    engine->start(k1080p30, false, LongRecording{std::chrono::seconds(60), std::nullopt});
    drain();
    ASSERT_TRUE(output().deliverStart());
    // A file made by hand in the place of the part: the simulated output does not know it, so its
    // news is given to the engine directly below.
    const fs::path late = home.recordings() / "0A0A0A0A-0000-4000-8000-000000000000.partial.mov";
    { std::ofstream(late) << "part"; }
    ASSERT_TRUE(output().deliverFinish());
    // Called after the finish was delivered and before anything was drained, so the engine handles
    // the finish first and meets the part with no recording going on.
    engine->didFinishPart(late, std::nullopt);
    drain();
    EXPECT_TRUE(fs::exists(home.recordings() / "0A0A0A0A-0000-4000-8000-000000000000.mov"));
    // The one "part" is the recording's own last part, closed by its finish. The late file was
    // renamed, as checked above, but adds no second "part" after "finished".
    EXPECT_EQ(events, (std::vector<std::string>{"started", "part", "finished"}));
}

TEST_F(RecordingTest, FailedMoveLeavesTheInProgressFileAndReportsTheMoveError) {
    startRecording();
    const std::string name = output().recordings().front().file.filename().string();
    const Error moveError = simError("“" + name + "” couldn’t be moved.", 512);
    // Set before the finish is delivered, because the move to the finished name is part of
    // handling it.
    platform.fileManager().failMoves(moveError);
    engine->stop(false);
    drain();
    ASSERT_TRUE(output().deliverFinish());
    drain();

    EXPECT_EQ(finishErrors, std::vector<OptionalError>{moveError});
    // The file is neither renamed nor removed: after a failed move it is the only copy of what was
    // recorded.
    EXPECT_EQ(files(), std::vector<std::string>{name});
    EXPECT_TRUE(CaptureEngine::clips().empty()) << "a file under its in-progress name is never listed";
}

TEST_F(RecordingTest, FileThatCannotBeCreatedIsReportedByTheClipsName) {
    engine->start(k1080p30, false);
    drain();
    const fs::path file = output().recordings().front().file;
    // This error names the in-progress file, a name the user never sees. The engine recognises its
    // own file in it and words the message again with the clip's name.
    ASSERT_TRUE(output().deliverFinish(
        platform::fileCreationError(std::make_error_code(std::errc::permission_denied), file)));
    drain();

    ASSERT_EQ(finishErrors.size(), 1u);
    ASSERT_TRUE(finishErrors[0]);
    const std::string& text = finishErrors[0]->description;
    EXPECT_EQ(text, "The recording “" + (file.parent_path() / (uuidOf(file.filename().string()) + ".mov")).string() +
                        "” couldn’t be created: " + std::make_error_code(std::errc::permission_denied).message() + ".");
    EXPECT_EQ(text.find(".partial"), std::string::npos);
    EXPECT_EQ(finishErrors[0]->domain, platform::kFileErrorDomain) << "still the platform's error otherwise";

    // Another file's creation error, or any other error, is passed on as it came.
    engine->start(k1080p30, false);
    drain();
    // The path is not that of the current recording, so there is no name to exchange and the error
    // must come out equal in every field.
    const Error other = platform::fileCreationError(std::make_error_code(std::errc::no_space_on_device), "/elsewhere/x");
    ASSERT_TRUE(output().deliverFinish(other));
    drain();
    ASSERT_EQ(finishErrors.size(), 2u);
    EXPECT_EQ(finishErrors[1], std::optional<Error>(other));
}

TEST_F(RecordingTest, MoveErrorReplacesAnErrorThatDeclaredTheFileComplete) {
    startRecording();
    const Error moveError = simError("Disk full.", 28);
    platform.fileManager().failMoves(moveError);
    // Had the move worked, this error would be the one reported and the clip kept. As the move
    // fails, the owner needs to hear that instead, and hears only one of the two.
    ASSERT_TRUE(output().deliverFinish(recordingError(UserInfoValue{true})));
    drain();
    EXPECT_EQ(finishErrors, std::vector<OptionalError>{moveError});
}

TEST_F(RecordingTest, FailedRemovalOfADiscardedFileIsIgnored) {
    startRecording();
    const std::string name = output().recordings().front().file.filename().string();
    platform.fileManager().failRemoves(simError("Cannot remove.", 1));
    const Error failure = recordingError(std::nullopt);
    ASSERT_TRUE(output().deliverFinish(failure));
    drain();

    EXPECT_EQ(finishErrors, std::vector<OptionalError>{failure});
    // The file stays under its in-progress name, which the list of clips leaves out, so the owner
    // is told of the recording's failure and not of the failed removal.
    EXPECT_EQ(files(), std::vector<std::string>{name});
    // One attempt and no more: a removal that fails is not tried again.
    EXPECT_EQ(platform.fileManager().removals().size(), 1u);
}

TEST_F(RecordingTest, MicrophoneIsAddedWithSoundAndRemovedWithout) {
    startRecording(k1080p30, true);
    EXPECT_NE(session().inputFor(*microphone), nullptr);
    EXPECT_NE(session().inputFor(*back), nullptr);
    engine->stop(false);
    drain();
    ASSERT_TRUE(output().deliverFinish());
    drain();

    // The same sound setting again: the session is not reconfigured for it.
    const int begins = session().counters().beginConfiguration;
    startRecording(k1080p30, true);
    EXPECT_EQ(session().counters().beginConfiguration, begins);
    engine->stop(false);
    drain();
    ASSERT_TRUE(output().deliverFinish());
    drain();

    // The other direction: the microphone's input has to go while the camera's stays, since
    // removing both would end the picture as well.
    startRecording(k1080p30, false);
    EXPECT_EQ(session().inputFor(*microphone), nullptr);
    EXPECT_NE(session().inputFor(*back), nullptr);
    EXPECT_EQ(std::count(events.begin(), events.end(), "started"), 3);
    expectConsistentPlatformUse();
}

TEST_F(RecordingTest, StartAppliesAModeOtherThanThePreviewed) {
    startRecording(k720p120, false);
    // Format 0 is the 720p one, first in the fixture's list and the only one that reaches 120.
    // SetUp previewed 1080p30, so the start has to change both the format and the rate.
    EXPECT_EQ(back->activeFormat(), back->format(0));
    EXPECT_EQ(back->activeVideoMinFrameDuration(), (MediaTime{1, 120}));
    // Shortest and longest duration are both 1/120, which holds the camera at a fixed rate; a
    // longer maximum would let it slow down.
    EXPECT_EQ(back->activeVideoMaxFrameDuration(), (MediaTime{1, 120}));
    expectConsistentPlatformUse();
}

class RotationTest : public RecordingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RotationTest, NinetyDegreesIsSetOnlyWhenSupported) {
    const bool supported = GetParam();
    // Changed after the preview, so the engine has to ask for support when it starts and cannot
    // rely on an earlier answer.
    output().videoConnection().setRotationSupported(supported);
    startRecording();
    EXPECT_EQ(output().videoConnection().videoRotationAngle(), supported ? 90 : 0);
    EXPECT_EQ(output().videoConnection().rotationSets(), supported ? 1 : 0);
    // Without support the angle may not even be attempted: the connection counts such attempts
    // separately, and an angle left at 0 would not reveal one. The recording starts in both cases.
    EXPECT_EQ(output().videoConnection().unsupportedRotationSets(), 0);
    EXPECT_EQ(events, std::vector<std::string>{"started"});
}

INSTANTIATE_TEST_SUITE_P(Support, RotationTest, ::testing::Bool(), ::testing::PrintToStringParamName());

TEST_F(RecordingTest, EngineLivesUntilItsRecordingIsFinished) {
    startRecording();
    std::weak_ptr<CaptureEngine> weak = engine;
    // Drops the fixture's reference, as an owner does who goes away in the middle of a recording.
    engine.reset();
    EXPECT_FALSE(weak.expired()) << "the output holds its recording delegate until the finish event";

    ASSERT_TRUE(output().deliverFinish());
    drain();
    // Checked after the drain, when the output has let go of its delegate and no queued work is
    // left to hold the engine. The callbacks still ran, and the file was renamed, with no owner
    // keeping the engine.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(events, (std::vector<std::string>{"started", "finished"}));
    ASSERT_EQ(files().size(), 1u);
    EXPECT_FALSE(files().front().ends_with(".partial.mov"));
}

}  // namespace
}  // namespace velvane::engine::test
