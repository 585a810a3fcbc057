/*
 * Builds a recorder state over simulated cameras and fake services and steps it by hand.
 * makeState() hands the state the shared platform, main queue and fakes, so whatever it queues
 * there waits for drain(); makeReadyState() chains the steps up to a prepared recorder.
 */
#include "tests/support/sim_recorder.h"

namespace velvane::testsupport {

std::vector<platform::sim::FormatSpec> formatsOffering(const std::vector<engine::VideoMode>& modes) {
    std::vector<platform::sim::FormatSpec> formats;
    formats.reserve(modes.size());
    for (const engine::VideoMode& mode : modes) {
        // The range has equal ends, so 1280x720 at 30 and at 60 become two formats, 30 to 30 and
        // 60 to 60, not one that spans both.
        formats.push_back(platform::sim::FormatSpec{
            mode.size.width, mode.size.height, {platform::sim::rateRange(mode.fps, mode.fps)}, false, true});
    }
    return formats;
}

std::vector<engine::VideoMode> standardBackModes() {
    return {{{1280, 720}, 30}, {{1280, 720}, 60}, {{1920, 1080}, 30},
            {{1920, 1080}, 60}, {{3840, 2160}, 30}, {{3840, 2160}, 60}};
}

std::vector<engine::VideoMode> standardFrontModes() { return {{{1280, 720}, 30}, {{1920, 1080}, 30}}; }

SimRecorder::~SimRecorder() {
    // The state first (it owns the engine's last strong reference), then anything still queued.
    state.reset();
    drain();
}

void SimRecorder::addStandardCameras() {
    platform.addCamera(platform::CameraPosition::back, formatsOffering(standardBackModes()), "Back Camera");
    platform.addCamera(platform::CameraPosition::front, formatsOffering(standardFrontModes()), "Front Camera");
    platform.addMicrophone();
}

state::RecorderState& SimRecorder::makeState() {
    // Assignment alone would construct the new state while the old one still used the same
    // platform, queue and services.
    state.reset();
    state = std::make_unique<state::RecorderState>(platform, mainQueue, fakes.services());
    return *state;
}

std::size_t SimRecorder::drain() { return platform::sim::drain(platform.captureQueue(), mainQueue); }

state::RecorderState& SimRecorder::makeReadyState() {
    addStandardCameras();
    // Set before prepare() runs, so that it finds access already granted.
    fakes.camera.status = platform::AuthorizationStatus::authorized;
    state::RecorderState& ready = makeState();
    ready.prepare();
    drain();
    return ready;
}

}  // namespace velvane::testsupport
