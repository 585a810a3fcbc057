/*
 * Turns screen events and the recorder's notifications into calls to stop() and prepare(). Each
 * wish to prepare goes through prepareSoon(), which queues one call, and prepareNow() checks the
 * state again when that call runs. A wish that meets a set-up under way is remembered and queued
 * again once configuring ends.
 */
#include "state/screen_lifecycle.h"

#include <QPointer>

#include "state/recorder_state.h"

namespace velvane::state {

ScreenLifecycle::ScreenLifecycle(RecorderState& recorder, platform::MainQueue& later, QObject* parent)
    : QObject(parent), recorder_(recorder), later_(later) {
    connect(&recorder_, &RecorderState::phaseChanged, this, &ScreenLifecycle::recorderPhaseChanged);
    connect(&recorder_, &RecorderState::configuringChanged, this, &ScreenLifecycle::recorderConfiguringChanged);
}

void ScreenLifecycle::setSheetShown(bool shown) {
    if (shown == sheetShown_) return;
    sheetShown_ = shown;
    emit sheetShownChanged();
}

void ScreenLifecycle::appeared() { prepareSoon(); }

void ScreenLifecycle::sceneChanged(bool background) {
    if (background) {
        setInBackground(true);
        // Set before stop(), so a return to Ready notified from inside that call still finds the
        // flag.
        if (recorder_.phase() != RecorderState::Phase::Ready) setSuspendedBySaving(true);
        recorder_.stop(true);
    } else if (inBackground_) {
        setInBackground(false);
        if (!sheetShown_) prepareSoon();
    }
}

// The sheet may still count as shown here; sheetShown has to be false by the time the queued call
// runs.
void ScreenLifecycle::sheetDismissed() { prepareSoon(); }

void ScreenLifecycle::recorderPhaseChanged() {
    if (recorder_.phase() != RecorderState::Phase::Ready || !suspendedBySaving_) return;
    setSuspendedBySaving(false);
    // In the background, the way back prepares anyway.
    if (!inBackground_ && !sheetShown_) prepareSoon();
}

void ScreenLifecycle::prepareSoon() {
    if (preparePending_) return;
    preparePending_ = true;
    QPointer<ScreenLifecycle> self(this);
    later_.async([self] {
        ScreenLifecycle* lifecycle = self.data();
        if (lifecycle == nullptr) return;
        // Cleared first, so a request raised during prepare() queues another call instead of being
        // dropped.
        lifecycle->preparePending_ = false;
        lifecycle->prepareNow();
    });
}

void ScreenLifecycle::prepareNow() {
    // Covered or away again since it was asked for: the next way back prepares.
    if (inBackground_ || sheetShown_) return;
    if (recorder_.phase() == RecorderState::Phase::Ready && recorder_.configuring()) {
        prepareWhenSettled_ = true;
        return;
    }
    recorder_.prepare();
}

void ScreenLifecycle::recorderConfiguringChanged() {
    if (recorder_.configuring() || !prepareWhenSettled_) return;
    // configuringChanged also fires for unchanged values; clearing the flag makes one remembered
    // wish queue one call.
    prepareWhenSettled_ = false;
    prepareSoon();
}

void ScreenLifecycle::setInBackground(bool value) {
    if (value == inBackground_) return;
    inBackground_ = value;
    emit inBackgroundChanged();
}

void ScreenLifecycle::setSuspendedBySaving(bool value) {
    if (value == suspendedBySaving_) return;
    suspendedBySaving_ = value;
    emit previewSuspendedBySavingChanged();
}

}  // namespace velvane::state
