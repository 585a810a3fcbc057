/*
 * Puts a simulated recorder within reach of QML tests: one owned world holds the simulated
 * platform, the fake services and the recorder state, and almost everything here reads from it or
 * pushes an event into it. Nothing moves by itself: a test acts on the state, then drains the
 * queues or delivers a movie output event, and reads the result from the properties. The
 * accessibility helpers and the picture helper are static and work on whatever object the test
 * passes, without touching that world.
 */
#include "tests/ui/sim_harness.h"

#include <QAccessible>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>
#include <utility>

#include "platform/qt/video_picture.h"

namespace velvane::uitest {

using platform::CameraPosition;

// The cameras are added before the state is made, so it starts with them in place. The options
// file lies in the temporary folder, which is declared before the options in the class and
// therefore outlives them.
SimHarness::SimHarness(QObject* parent) : QObject(parent), world_(std::make_unique<testsupport::SimRecorder>()) {
    world_->addStandardCameras();
    world_->makeState();
    options_ = std::make_unique<state::Options>(settingsFolder_.filePath(QStringLiteral("velvane.conf")));
}

SimHarness::~SimHarness() = default;

QObject* SimHarness::recorder() const { return world_->state.get(); }

QObject* SimHarness::options() const { return options_.get(); }

// These readings are taken afresh at each call and their properties have no change signal, so a
// QML binding to one would not update; a test reads them again after each step.
bool SimHarness::sessionRunning() const { return world_->platform.session().isRunning(); }

int SimHarness::sessionStops() const { return world_->platform.session().counters().stopRunning; }

int SimHarness::cameraStatusReads() const { return world_->fakes.camera.statusReads; }

QStringList SimHarness::backgroundTasks() const {
    QStringList names;
    for (const auto& task : world_->fakes.backgroundTasks.tasks) names.append(QString::fromStdString(task.name));
    return names;
}

bool SimHarness::backlightDimmed() const { return world_->fakes.backlight.dimmed; }

bool SimHarness::sleepInhibited() const { return world_->fakes.sleepInhibitor.inhibited; }

int SimHarness::attachedPreviews() const {
    return static_cast<int>(world_->platform.session().attachedPreviewCount());
}

// A key missing from a map reads as 0. For example {width: 1280, height: 720, fps: 30} becomes the
// mode {{1280, 720}, 30}.
void SimHarness::setBackModes(const QVariantList& modes) {
    std::vector<engine::VideoMode> list;
    for (const QVariant& entry : modes) {
        const QVariantMap map = entry.toMap();
        list.push_back({{map.value("width").toInt(), map.value("height").toInt()}, map.value("fps").toInt()});
    }
    world_->platform.addCamera(CameraPosition::back, testsupport::formatsOffering(list), "Back Camera");
}

int SimHarness::drain() { return static_cast<int>(world_->drain()); }

// Draining after the event lets the work it queued run before the test looks. The result tells
// whether the event was delivered, not whether any task ran.
bool SimHarness::deliverStart() {
    const bool delivered = world_->platform.movieOutput().deliverStart();
    world_->drain();
    return delivered;
}

bool SimHarness::deliverFinish(const QString& error) {
    platform::OptionalError failure;
    // With an empty text the optional stays unset, and the recording finishes without an error.
    if (!error.isEmpty()) failure = platform::sim::simError(error.toStdString());
    const bool delivered = world_->platform.movieOutput().deliverFinish(failure);
    world_->drain();
    return delivered;
}

void SimHarness::recordInParts(int minutes) {
    engine::LongRecording parts;
    parts.partLength = std::chrono::minutes(minutes);
    world_->state->setLongRecording(parts);
}

bool SimHarness::deliverPart() {
    const bool delivered = world_->platform.movieOutput().deliverPart();
    world_->drain();
    return delivered;
}

void SimHarness::addClip(const QString& name) { world_->documents.addClip(name.toStdString()); }

void SimHarness::denyMicrophone() { world_->fakes.microphone.permission = platform::RecordPermission::denied; }

bool SimHarness::showPicture(QObject* videoItem) {
    auto* item = qobject_cast<platform::qt::VideoPicture*>(videoItem);
    if (item == nullptr) return false;
    QImage picture(16, 12, QImage::Format_RGBX8888);
    // A new QImage holds uninitialised pixels, so it is filled before it is handed over.
    picture.fill(Qt::gray);
    item->setPicture(std::move(picture));
    return true;
}

QStringList SimHarness::accessibleActionNames(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    QAccessibleActionInterface* actions = accessible != nullptr ? accessible->actionInterface() : nullptr;
    return actions != nullptr ? actions->actionNames() : QStringList();
}

// True means the element offers an action interface; it does not confirm that the name was one of
// its actions.
bool SimHarness::doAccessibleAction(QObject* object, const QString& name) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    QAccessibleActionInterface* actions = accessible != nullptr ? accessible->actionInterface() : nullptr;
    if (actions == nullptr) return false;
    actions->doAction(name);
    return true;
}

namespace {

// Parents come before their children, and an unnamed element is left out while its children are
// still visited. The root is depth 0, so depth 64 is the last one read.
void collectNames(QAccessibleInterface* node, QStringList& names, int depth) {
    if (node == nullptr || depth > 64) return;
    const QString name = node->text(QAccessible::Name);
    // Hidden elements count: assistive technology is told about them too (marked invisible).
    if (!name.isEmpty()) names.append(name);
    for (int i = 0; i < node->childCount(); ++i) collectNames(node->child(i), names, depth + 1);
}

}  // namespace

QStringList SimHarness::accessibleNames(QObject* window) {
    QStringList names;
    auto* item = qobject_cast<QQuickItem*>(window);
    // An item already in a window stands for that whole window; a window, or an item outside one,
    // is queried itself.
    QObject* root = item != nullptr && item->window() != nullptr ? item->window() : window;
    collectNames(QAccessible::queryAccessibleInterface(root), names, 0);
    return names;
}

}  // namespace velvane::uitest
