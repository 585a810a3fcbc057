/*
 * Readable failure output comes from PrintTo overloads that GoogleTest finds by argument-dependent
 * lookup, so each one sits in the namespace of the type it prints. Tests derive from a fixture
 * holding one simulated world, whose state object they drive through its phases while the
 * simulated movie output plays the platform's part. Each step triggers an event and then drains
 * the world, so that queued work has run before the phase is looked at. A separate counter can be
 * attached to the same state object to tally its change signals by name.
 */
#pragma once

// Printing and small helpers shared by the recorder-state tests.

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <map>
#include <ostream>
#include <string>

#include "engine/capture_error.h"
#include "engine/video_mode.h"
#include "state/recorder_state.h"
#include "tests/support/sim_recorder.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace velvane::engine {
// k4k30, for example, prints as 3840x2160@30.
inline void PrintTo(const VideoMode& mode, std::ostream* os) {
    *os << mode.size.width << "x" << mode.size.height << "@" << mode.fps;
}
}  // namespace velvane::engine

namespace velvane::state {
// The switch has no default, so a compiler that checks enum switches can report a newly added
// phase. Until it gets a case, such a value prints as its number, such as phase(4).
inline void PrintTo(RecorderState::Phase phase, std::ostream* os) {
    switch (phase) {
    case RecorderState::Phase::Ready: *os << "ready"; return;
    case RecorderState::Phase::Starting: *os << "starting"; return;
    case RecorderState::Phase::Recording: *os << "recording"; return;
    case RecorderState::Phase::Saving: *os << "saving"; return;
    }
    *os << "phase(" << static_cast<int>(phase) << ")";
}
}  // namespace velvane::state

namespace velvane::statetest {

using engine::VideoMode;
using Phase = state::RecorderState::Phase;

// The status texts, written out here so that a changed text fails the tests.
inline const QString kCameraAccessText = QString::fromUtf8("Allow camera access in Settings to record.");
inline const QString kSavedText = QString::fromUtf8("Recording saved.");
inline const QString kBackgroundSavedText =
    QString::fromUtf8("Recording stopped because Velvane went to the background. Saved.");
inline const QString kMicrophoneDeclinedText =
    QString::fromUtf8("Microphone access was declined. Recording silently.");
inline const QString kUnavailableText =
    QString::fromUtf8("The selected camera or recording format isn\u2019t available.");
inline const QString kNoMicrophoneText =
    QString::fromUtf8("The microphone isn\u2019t available. Turn off audio to record silently.");

constexpr VideoMode k720p30{{1280, 720}, 30};
constexpr VideoMode k720p60{{1280, 720}, 60};
constexpr VideoMode k1080p30{{1920, 1080}, 30};
constexpr VideoMode k1080p60{{1920, 1080}, 60};
constexpr VideoMode k4k30{{3840, 2160}, 30};
constexpr VideoMode k4k60{{3840, 2160}, 60};

// Counts the change notifications of every published property.
class Notifications {
public:
    explicit Notifications(state::RecorderState& state) {
        using S = state::RecorderState;
        count(state, &S::phaseChanged, "phase");
        count(state, &S::modesChanged, "modes");
        count(state, &S::selectionChanged, "selection");
        count(state, &S::positionChanged, "position");
        count(state, &S::previewReadyChanged, "previewReady");
        count(state, &S::configuringChanged, "configuring");
        count(state, &S::messageChanged, "message");
        count(state, &S::recordingErrorChanged, "recordingError");
        count(state, &S::clipsChanged, "clips");
        count(state, &S::soundChanged, "sound");
    }
    // Uses find because the map's own operator[] would insert and cannot be called on a const
    // object. A name with no notifications yet reads 0, and so does a misspelt one.
    [[nodiscard]] int operator[](const std::string& name) const {
        const auto it = counts_.find(name);
        return it == counts_.end() ? 0 : it->second;
    }
    // Two phase changes and one clips change give 3. Comparing totals before and after a step
    // shows whether anything at all was notified.
    [[nodiscard]] int total() const {
        int sum = 0;
        for (const auto& [name, n] : counts_) sum += n;
        return sum;
    }

private:
    template <class Signal>
    void count(state::RecorderState& state, Signal signal, std::string name) {
        // The name is captured by value because the lambda runs long after count() has returned.
        // The first emission creates the map entry at 0 and raises it to 1.
        QObject::connect(&state, signal, &state, [this, name] { ++counts_[name]; });
    }
    std::map<std::string, int> counts_;
};

// A recorder world with the standard cameras, and steps through the recording cycle.
class RecorderTest : public ::testing::Test {
public:
    state::RecorderState& ready() { return world.makeReadyState(); }

    void drain() { world.drain(); }
    platform::sim::SimMovieFileOutput& output() { return world.platform.movieOutput(); }
    platform::sim::SimSession& session() { return world.platform.session(); }

    // ready -> starting: record() and let the engine ask the output to record.
    void beginRecording() {
        // Starts false, so a callback that has not run by the end of drain() fails the assertion
        // just as a refused start does.
        bool result = false;
        world.state->record([&](bool started) { result = started; });
        drain();
        ASSERT_TRUE(result);
        ASSERT_EQ(world.state->phase(), Phase::Starting);
    }
    // starting -> recording: the platform confirms the start.
    void confirmStart() {
        ASSERT_TRUE(output().deliverStart());
        drain();
    }
    // The platform finishes the recording.
    void finishRecording(platform::OptionalError error = std::nullopt) {
        // Without an argument the recording finishes with no error. No phase is asserted
        // afterwards, so the test checks the outcome itself.
        ASSERT_TRUE(output().deliverFinish(std::move(error)));
        drain();
    }
    // From ready into the phase given, the way the application gets there.
    void reach(Phase phase) {
        // Nothing is set up here: the state must already be ready, since the later steps begin by
        // recording from it.
        if (phase == Phase::Ready) return;
        beginRecording();
        if (phase == Phase::Starting) return;
        confirmStart();
        ASSERT_EQ(world.state->phase(), Phase::Recording);
        if (phase == Phase::Recording) return;
        // The output's finish is deliberately not delivered, which keeps the state in Saving until
        // the test calls finishRecording().
        world.state->stop(false);
        drain();
        ASSERT_EQ(world.state->phase(), Phase::Saving);
    }

    testsupport::SimRecorder world;
};

}  // namespace velvane::statetest
