#pragma once

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>

#include "state/options.h"
#include "tests/support/sim_recorder.h"

namespace velvane::uitest {

// A recorder state on the simulated platform, for the screen tests: the test drives the engine's
// queues and the movie output's events by hand, and reads what the fake services and the simulated
// session saw. One at a time per process (it owns a temporary documents folder).
class SimHarness : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* recorder READ recorder CONSTANT)
    // The user's options, in a settings file of the harness's own (the recorder does not follow
    // them: its screen dims only when a test says so).
    Q_PROPERTY(QObject* options READ options CONSTANT)
    Q_PROPERTY(bool sessionRunning READ sessionRunning)
    Q_PROPERTY(int sessionStops READ sessionStops)
    Q_PROPERTY(int cameraStatusReads READ cameraStatusReads)
    Q_PROPERTY(QStringList backgroundTasks READ backgroundTasks)
    Q_PROPERTY(int attachedPreviews READ attachedPreviews)
    Q_PROPERTY(bool backlightDimmed READ backlightDimmed)
    Q_PROPERTY(bool sleepInhibited READ sleepInhibited)

public:
    explicit SimHarness(QObject* parent = nullptr);
    ~SimHarness() override;

    [[nodiscard]] QObject* recorder() const;
    [[nodiscard]] QObject* options() const;
    [[nodiscard]] bool sessionRunning() const;
    // Times the session was stopped (suspended) since it was made.
    [[nodiscard]] int sessionStops() const;
    // Times prepare() read the camera permission: once for every prepare() that passed its guards.
    [[nodiscard]] int cameraStatusReads() const;
    // Names of the background tasks begun, in order.
    [[nodiscard]] QStringList backgroundTasks() const;
    [[nodiscard]] int attachedPreviews() const;
    // What the fake backlight and sleep inhibitor were last told.
    [[nodiscard]] bool backlightDimmed() const;
    [[nodiscard]] bool sleepInhibited() const;

    // The back camera offers exactly these modes, each a map {width, height, fps}. Call before prepare.
    Q_INVOKABLE void setBackModes(const QVariantList& modes);
    // Runs the capture queue and the main queue until both are empty; returns how many tasks ran.
    Q_INVOKABLE int drain();
    // The movie output confirms the start of the pending recording; then drains.
    Q_INVOKABLE bool deliverStart();
    // The movie output finishes the pending recording, with an error when `error` is not empty.
    Q_INVOKABLE bool deliverFinish(const QString& error = {});
    // The next recordings are kept in parts of this many minutes.
    Q_INVOKABLE void recordInParts(int minutes);
    // The pending recording's part ends (saved) and the next one begins; then drains.
    Q_INVOKABLE bool deliverPart();
    // A finished recording in the clip store.
    Q_INVOKABLE void addClip(const QString& name);
    // The platform refuses the microphone from now on.
    Q_INVOKABLE void denyMicrophone();
    // A picture reaches a picture item (the simulated camera puts none into the live preview on its
    // own): one small picture handed to the item, drawn with the window's next frame. False for any
    // other item.
    Q_INVOKABLE static bool showPicture(QObject* videoItem);

    // What assistive technology sees.
    Q_INVOKABLE static QStringList accessibleActionNames(QObject* object);
    Q_INVOKABLE static bool doAccessibleAction(QObject* object, const QString& name);
    // The names of every element reachable from the window's accessible root, depth first, hidden
    // ones included (as AT-SPI lists them).
    Q_INVOKABLE static QStringList accessibleNames(QObject* window);

private:
    std::unique_ptr<testsupport::SimRecorder> world_;
    QTemporaryDir settingsFolder_;
    std::unique_ptr<state::Options> options_;
};

}  // namespace velvane::uitest
