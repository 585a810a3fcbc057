#pragma once

// A recorder state over the simulated capture platform, with fake services, hand-drained queues and
// a private clip store: the whole world of one RecorderState, for tests of the state and the screens.
//
//   testsupport::SimRecorder world;
//   world.addStandardCameras();
//   auto& state = world.makeState();
//   state.prepare();
//   world.drain();                       // camera selected, default mode previewed
//   state.record();
//   world.drain();
//   world.platform.movieOutput().deliverStart();
//   world.drain();                       // phase recording

#include <memory>
#include <vector>

#include "engine/video_mode.h"
#include "platform/sim/sim_platform.h"
#include "state/recorder_state.h"
#include "tests/support/fake_services.h"
#include "tests/support/temporary_documents.h"

namespace velvane::testsupport {

// One simulated format per mode, each fixed at exactly that frame rate: the camera offers exactly
// these modes.
[[nodiscard]] std::vector<platform::sim::FormatSpec> formatsOffering(const std::vector<engine::VideoMode>& modes);

// The modes of the standard cameras.
[[nodiscard]] std::vector<engine::VideoMode> standardBackModes();   // 720p, 1080p, 4K at 30 and 60
[[nodiscard]] std::vector<engine::VideoMode> standardFrontModes();  // 720p and 1080p at 30

class SimRecorder {
public:
    SimRecorder() = default;
    ~SimRecorder();
    SimRecorder(const SimRecorder&) = delete;
    SimRecorder& operator=(const SimRecorder&) = delete;

    // A back and a front camera with the standard modes, and a microphone.
    void addStandardCameras();

    // Creates the state (replacing an earlier one).
    state::RecorderState& makeState();

    // Runs the capture queue and the main queue until both are empty.
    std::size_t drain();

    // prepare() to the end: with access authorised, the default mode of the back camera previewing.
    state::RecorderState& makeReadyState();

    TemporaryDocuments documents;
    platform::sim::SimPlatform platform;
    platform::sim::ManualMainQueue mainQueue;
    FakeServices fakes;
    std::unique_ptr<state::RecorderState> state;
};

}  // namespace velvane::testsupport
