// The session's and the recording's lives, step by step: every state against every event, so that a
// step the graph does not draw is refused and every drawn step lands where the graph says.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>

#include "platform/gst/capture_states.h"

using namespace velvane::platform::gst;

namespace {

// Checks two transition functions against hand-written tables. Each test maps its legal (state,
// event) pairs to the next state and gives that map to expectExactly with the states and events to
// cross. The helper asks next about each pair and compares the answer with the map, so a missing
// step and an extra one both fail.
template <class State, class Event>
using Table = std::map<std::pair<State, Event>, State>;

// Every (state, event) not in `allowed` must be refused; the rest must lead where the table says.
template <class State, class Event>
void expectExactly(const Table<State, Event>& allowed, std::initializer_list<State> states,
                   std::initializer_list<Event> events) {
    for (const State state : states) {
        for (const Event event : events) {
            SCOPED_TRACE(std::string(name(state)) + " + " + name(event));
            const auto it = allowed.find({state, event});
            // A pair absent from the table expects an empty optional, which is how next reports a
            // refusal.
            const std::optional<State> expected = it == allowed.end() ? std::nullopt : std::optional<State>(it->second);
            const std::optional<State> actual = next(state, event);
            EXPECT_EQ(actual.has_value(), expected.has_value());
            // EXPECT_EQ does not stop the test, so this guard keeps an empty optional from being
            // dereferenced.
            if (actual && expected) {
                EXPECT_STREQ(name(*actual), name(*expected));
            }
        }
    }
}

}  // namespace

TEST(CaptureStates, SessionStepsAreExactlyThoseOfItsGraph) {
    using S = SessionState;
    using E = SessionEvent;
    // A fail while starting is accepted but changes nothing; startFailed is what returns to idle.
    // No row starts from closed, so each event tried there must be refused.
    const Table<S, E> allowed{
        {{S::idle, E::start}, S::starting},      {{S::idle, E::close}, S::closed},
        {{S::starting, E::started}, S::running}, {{S::starting, E::startFailed}, S::idle},
        {{S::starting, E::fail}, S::starting},   {{S::starting, E::close}, S::closed},
        {{S::running, E::fail}, S::failed},      {{S::running, E::stop}, S::idle},
        {{S::running, E::close}, S::closed},     {{S::failed, E::start}, S::starting},
        {{S::failed, E::stop}, S::idle},         {{S::failed, E::close}, S::closed},
    };
    // 5 states by 6 events make 30 pairs: 12 drawn, 18 refused. A value missing from these lists
    // is never tried, even if the table has a row for it.
    expectExactly(allowed, {S::idle, S::starting, S::running, S::failed, S::closed},
                  {E::start, E::started, E::startFailed, E::fail, E::stop, E::close});
}

TEST(CaptureStates, RecordingStepsAreExactlyThoseOfItsGraph) {
    using S = RecordingState;
    using E = RecordingEvent;
    // A stop before the first picture waits in stopPending, from where firstPicture leads to
    // finishing, not recording.
    const Table<S, E> allowed{
        {{S::idle, E::start}, S::preparing},
        {{S::preparing, E::firstPicture}, S::recording},   {{S::preparing, E::stop}, S::stopPending},
        {{S::preparing, E::end}, S::idle},                 {{S::stopPending, E::firstPicture}, S::finishing},
        {{S::stopPending, E::stop}, S::stopPending},       {{S::stopPending, E::end}, S::idle},
        {{S::recording, E::stop}, S::finishing},           {{S::recording, E::end}, S::idle},
        {{S::finishing, E::stop}, S::finishing},           {{S::finishing, E::end}, S::idle},
    };
    expectExactly(allowed, {S::idle, S::preparing, S::stopPending, S::recording, S::finishing},
                  {E::start, E::firstPicture, E::stop, E::end});
}
