#include "tests/ui/live_harness.h"

#include <QWindow>
#include <chrono>

#include "platform/gst/gst_platform.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/system_services.h"
#include "state/recorder_state.h"
#include "tests/support/temporary_documents.h"

namespace velvane::uitest {

// Destroyed from the bottom: the capture queue is drained first, then the state and its engine,
// then what they borrowed.
struct LiveHarness::World {
    testsupport::TemporaryDocuments documents;
    platform::QtMainQueue mainQueue;
    platform::qt::SystemServices services;
    platform::gst::GstCapturePlatform platform;
    state::RecorderState recorder{platform, mainQueue, services.services()};
    struct Drain {
        engine::CaptureEngine& engine;
        ~Drain() { (void)engine.drain(std::chrono::seconds(10)); }
    } drain{recorder.engine()};
};

LiveHarness::LiveHarness(QObject* parent) : QObject(parent), world_(std::make_unique<World>()) {
    // As the application's window has it: Record waits for a picture on screen.
    world_->recorder.setPictureRequired(true);
}

LiveHarness::~LiveHarness() = default;

QObject* LiveHarness::recorder() const { return &world_->recorder; }

void LiveHarness::watch(QWindow* window) { world_->services.applicationState().watch(window); }

}  // namespace velvane::uitest
