// When the camera rests and is prepared again as the main screen comes and goes: the screen's
// lifecycle over a recorder state on the simulated platform. The lifecycle's own queue (`later`)
// is drained by hand, so each step shows exactly which prepare() calls it made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "state/screen_lifecycle.h"
#include "tests/state/state_test_support.h"

namespace velvane::statetest {
namespace {

enum class Step { appear, background, foreground, showSheet, openSheet, hideSheet, dismissSheet, prepareRuns, turn };

std::string describe(const std::vector<Step>& steps) {
    std::string text;
    for (Step step : steps) {
        switch (step) {
        case Step::appear: text += "appear "; break;
        case Step::background: text += "background "; break;
        case Step::foreground: text += "foreground "; break;
        case Step::showSheet: text += "showSheet "; break;
        case Step::openSheet: text += "openSheet "; break;
        case Step::hideSheet: text += "hideSheet "; break;
        case Step::dismissSheet: text += "dismissSheet "; break;
        case Step::prepareRuns: text += "prepareRuns "; break;
        case Step::turn: text += "| "; break;
        }
    }
    return text;
}

// One recorder world, ready with the back camera previewing, and the lifecycle over it.
struct Scene {
    Scene() {
        world.makeReadyState();
        lifecycle = std::make_unique<state::ScreenLifecycle>(*world.state, later);
    }

    state::RecorderState& recorder() { return *world.state; }
    platform::sim::SimSession& session() { return world.platform.session(); }
    platform::sim::SimMovieFileOutput& output() { return world.platform.movieOutput(); }
    // Control goes back to the event loop: the prepare() asked for runs, and its work with it,
    // until nothing is left to do.
    void turn() {
        do {
            later.runAll();
            world.drain();
        } while (later.pending() > 0);
    }
    [[nodiscard]] int prepares() const { return world.fakes.camera.statusReads; }

    void apply(Step step) {
        switch (step) {
        case Step::appear: lifecycle->appeared(); break;
        case Step::background: lifecycle->sceneChanged(true); break;
        case Step::foreground: lifecycle->sceneChanged(false); break;
        case Step::showSheet: lifecycle->setSheetShown(true); break;
        case Step::openSheet:
            // As the setup screen opens one: the camera rests first.
            recorder().suspendCameraForSheet();
            lifecycle->setSheetShown(true);
            break;
        case Step::hideSheet: lifecycle->setSheetShown(false); break;
        case Step::dismissSheet:
            lifecycle->setSheetShown(false);
            lifecycle->sheetDismissed();
            break;
        // Only the prepare() asked for runs: the camera's set-up it starts is still under way on
        // the capture queue, its answer not back yet.
        case Step::prepareRuns: later.runAll(); break;
        case Step::turn: turn(); break;
        }
    }

    // ready -> recording, the way a tap on Record and the platform's confirmation get there.
    void startRecording() {
        bool started = false;
        recorder().record([&](bool result) { started = result; });
        world.drain();
        ASSERT_TRUE(started);
        ASSERT_TRUE(output().deliverStart());
        world.drain();
        ASSERT_EQ(recorder().phase(), Phase::Recording);
    }
    void finishRecording() {
        ASSERT_TRUE(output().deliverFinish(std::nullopt));
        world.drain();
        ASSERT_EQ(recorder().phase(), Phase::Ready);
    }

    testsupport::SimRecorder world;
    platform::sim::ManualMainQueue later;
    // Declared last: it goes before the state it follows.
    std::unique_ptr<state::ScreenLifecycle> lifecycle;
};

// What the screen reports between two turns of the event loop (Step::turn), and the prepare() calls
// and session stops that follow. `foreground` is any phase but the background: a focus change
// while shown reports it as well.
TEST(ScreenLifecycleTest, PreparesOnTheWaysBackAndNeverOnAFocusChange) {
    struct Case {
        std::vector<Step> steps;
        int prepares;
        int stops;
        bool inBackground;  // at the end
    };
    using S = Step;
    const std::vector<Case> cases = {
        {{S::appear, S::turn}, 1, 0, false},
        {{S::appear, S::appear, S::turn}, 1, 0, false},  // asked twice in one turn: one prepare()
        {{S::foreground, S::turn, S::foreground, S::turn}, 0, 0, false},  // focus lost and gained
        {{S::background, S::turn}, 0, 1, true},
        {{S::background, S::turn, S::foreground, S::turn}, 1, 1, false},
        {{S::background, S::foreground, S::turn}, 1, 1, false},
        {{S::background, S::turn, S::foreground, S::turn, S::foreground, S::turn}, 1, 1, false},
        {{S::background, S::turn, S::foreground, S::turn, S::background, S::turn, S::foreground, S::turn}, 2, 2, false},
        // A sheet covers the setup screen: the way back waits for its dismissal.
        {{S::showSheet, S::background, S::turn, S::foreground, S::turn}, 0, 1, false},
        {{S::showSheet, S::background, S::turn, S::foreground, S::turn, S::dismissSheet, S::turn}, 1, 1, false},
        // Back and dismissed in the same turn: one prepare().
        {{S::showSheet, S::background, S::turn, S::hideSheet, S::foreground, S::dismissSheet, S::turn}, 1, 1, false},
        {{S::showSheet, S::turn, S::dismissSheet, S::turn}, 1, 0, false},
        // A sheet shown and hidden again while in the background does not keep the way back from preparing.
        {{S::background, S::showSheet, S::hideSheet, S::turn, S::foreground, S::turn}, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.steps));
        Scene scene;
        const int prepared = scene.prepares();
        const int stops = scene.session().counters().stopRunning;
        for (Step step : c.steps) scene.apply(step);
        EXPECT_EQ(scene.prepares() - prepared, c.prepares);
        EXPECT_EQ(scene.session().counters().stopRunning - stops, c.stops);
        EXPECT_EQ(scene.lifecycle->inBackground(), c.inBackground);
        EXPECT_EQ(scene.session().isRunning(), !c.inBackground && c.prepares >= c.stops);
    }
}

// A prepare() asked for is made where the setup screen is still shown when its turn comes, and
// after the camera's set-up under way, if any. The way back may come while a set-up begun by an
// earlier prepare() is pending, after a sheet or the background made the camera rest: that set-up's
// answer says the preview runs, yet the camera rests right after it, and prepare() refuses while it
// is pending. Once its answer is back the camera is prepared again, unless the screen is covered
// or away by then.
TEST(ScreenLifecycleTest, APrepareIsMadeWhereTheScreenIsShownOnceNoSetUpIsUnderWay) {
    struct Case {
        std::vector<Step> steps;
        int prepares;
        bool running;  // at the end
    };
    using S = Step;
    const std::vector<Case> cases = {
        // A sheet dismissed, then the window minimised and restored before the camera answered.
        {{S::openSheet, S::turn, S::dismissSheet, S::prepareRuns, S::background, S::foreground, S::prepareRuns, S::turn}, 2, true},
        {{S::background, S::turn, S::foreground, S::prepareRuns, S::background, S::foreground, S::turn}, 2, true},
        {{S::background, S::turn, S::foreground, S::prepareRuns, S::openSheet, S::dismissSheet, S::prepareRuns, S::turn}, 2, true},
        // Away or covered again when the answer comes: nothing is prepared there.
        {{S::background, S::turn, S::foreground, S::prepareRuns, S::background, S::foreground, S::prepareRuns,
          S::background, S::turn}, 1, false},
        {{S::background, S::turn, S::foreground, S::prepareRuns, S::background, S::foreground, S::prepareRuns,
          S::openSheet, S::turn}, 1, false},
        // Nothing rested during the set-up: it alone prepares.
        {{S::background, S::turn, S::foreground, S::prepareRuns, S::turn}, 1, true},
        // Covered or away again before the prepare() asked for had its turn: not made there.
        {{S::openSheet, S::turn, S::dismissSheet, S::openSheet, S::turn}, 0, false},
        {{S::openSheet, S::turn, S::dismissSheet, S::openSheet, S::turn, S::dismissSheet, S::turn}, 1, true},
        {{S::background, S::turn, S::foreground, S::background, S::turn}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.steps));
        Scene scene;
        const int prepared = scene.prepares();
        for (Step step : c.steps) scene.apply(step);
        EXPECT_EQ(scene.prepares() - prepared, c.prepares);
        EXPECT_EQ(scene.session().isRunning(), c.running);
        EXPECT_FALSE(scene.recorder().configuring());
        if (c.running) {
            EXPECT_TRUE(scene.recorder().previewReady());
        }
        EXPECT_EQ(scene.later.pending(), 0U);
    }
}

TEST(ScreenLifecycleTest, NothingIsPreparedUntilControlReturnsToTheEventLoop) {
    Scene scene;
    const int prepared = scene.prepares();
    scene.lifecycle->sceneChanged(true);
    EXPECT_TRUE(scene.lifecycle->inBackground());
    scene.lifecycle->sceneChanged(false);
    EXPECT_FALSE(scene.lifecycle->inBackground());
    EXPECT_EQ(scene.prepares(), prepared);
    EXPECT_EQ(scene.later.pending(), 1U);
    scene.turn();
    EXPECT_EQ(scene.prepares(), prepared + 1);
    EXPECT_TRUE(scene.session().isRunning());
}

TEST(ScreenLifecycleTest, APrepareStillQueuedWhenTheLifecycleGoesIsDropped) {
    Scene scene;
    const int prepared = scene.prepares();
    scene.lifecycle->appeared();
    scene.lifecycle.reset();
    scene.turn();
    EXPECT_EQ(scene.prepares(), prepared);
}

// A recording stopped by the background is saved with the session suspended; prepare() cannot
// restart the preview meanwhile, so the finish does, once the screen is back and uncovered.
TEST(ScreenLifecycleTest, ARecordingEndedByTheBackgroundRestartsThePreviewOnceSaved) {
    enum class Finish { inBackground, afterReturn, afterReturnUnderASheet };
    struct Case {
        Finish finish;
        const char* name;
    };
    const std::vector<Case> cases = {
        {Finish::inBackground, "finished in the background"},
        {Finish::afterReturn, "finished after the return"},
        {Finish::afterReturnUnderASheet, "finished after the return, a sheet shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.startRecording();
        const int prepared = scene.prepares();
        state::ScreenLifecycle& lifecycle = *scene.lifecycle;

        if (c.finish == Finish::afterReturnUnderASheet) lifecycle.setSheetShown(true);
        lifecycle.sceneChanged(true);
        scene.turn();
        EXPECT_EQ(scene.recorder().phase(), Phase::Saving);
        EXPECT_TRUE(lifecycle.previewSuspendedBySaving());

        if (c.finish == Finish::inBackground) {
            scene.finishRecording();
            scene.turn();
            EXPECT_EQ(scene.prepares(), prepared) << "nothing in the background";
            EXPECT_FALSE(lifecycle.previewSuspendedBySaving());
            lifecycle.sceneChanged(false);
            scene.turn();
            EXPECT_EQ(scene.prepares(), prepared + 1) << "the way back prepares, once";
            EXPECT_TRUE(scene.session().isRunning());
            continue;
        }

        lifecycle.sceneChanged(false);
        scene.turn();
        EXPECT_EQ(scene.recorder().phase(), Phase::Saving);
        const int afterReturn = scene.prepares();
        scene.finishRecording();
        scene.turn();
        EXPECT_FALSE(lifecycle.previewSuspendedBySaving());
        if (c.finish == Finish::afterReturn) {
            EXPECT_EQ(scene.prepares(), afterReturn + 1) << "the finish prepares";
            EXPECT_TRUE(scene.session().isRunning());
        } else {
            EXPECT_EQ(scene.prepares(), afterReturn) << "the sheet's dismissal prepares, not the finish";
            lifecycle.setSheetShown(false);
            lifecycle.sheetDismissed();
            scene.turn();
            EXPECT_EQ(scene.prepares(), afterReturn + 1);
            EXPECT_TRUE(scene.session().isRunning());
        }
    }
}

// A recording stopped by hand is not the lifecycle's: the preview never stopped, and its finish
// prepares nothing.
TEST(ScreenLifecycleTest, AFinishNotCausedByTheBackgroundPreparesNothing) {
    Scene scene;
    scene.startRecording();
    scene.recorder().stop(false);
    scene.world.drain();
    ASSERT_EQ(scene.recorder().phase(), Phase::Saving);
    EXPECT_FALSE(scene.lifecycle->previewSuspendedBySaving());
    const int prepared = scene.prepares();
    scene.finishRecording();
    scene.turn();
    EXPECT_EQ(scene.prepares(), prepared);
    EXPECT_EQ(scene.later.pending(), 0U);
}

}  // namespace
}  // namespace velvane::statetest
