#pragma once

#include <QObject>

#include "platform/dispatch.h"

namespace velvane::state {

class RecorderState;

// When the camera rests and when it is prepared again, as the main screen comes and goes: the
// screen reports what happens (it appeared, the scene went to the background or came back, a sheet
// is shown or was dismissed) and this decides, for the recorder state, when to prepare() and when
// to stop(suspend: true). The screen only shows the outcome.
//
//   - The screen's first appearance prepares.
//   - Going to the background suspends the session (and stops a recording under way); the way back
//     prepares, unless a sheet covers the setup screen (its dismissal prepares then).
//   - Gaining or losing the focus suspends nothing, so it prepares nothing: on a desktop the focus
//     comes with the very click that activates the window, and a prepare() then would disable
//     Record for an instant and cancel that click's press.
//   - A recording stopped by the background is finished with the session suspended, and prepare()
//     cannot start the preview while the file is being saved: once that finish has come, in the
//     foreground and with no sheet shown, the preview is prepared again.
//   - prepare() refuses while a camera or mode is being set up, yet the camera may have rested since
//     that set-up began (a sheet or the background came and went before its answer): the preview
//     it reports running is then stopped. A prepare() refused that way is made again once the
//     set-up's answer is back, in the foreground and with no sheet shown.
//
// Every prepare() is made a moment later, through `later` (the recorder state's own lifecycle
// uses the Qt event loop; tests pass a queue they drain by hand), and those asked for together
// make one; when its turn comes under a sheet or in the background, it is not made (the camera
// rests there). Main thread only; the recorder state and the queue are borrowed and outlive this.
class ScreenLifecycle : public QObject {
    Q_OBJECT
    // A sheet covers the setup screen (written by the screen).
    Q_PROPERTY(bool sheetShown READ sheetShown WRITE setSheetShown NOTIFY sheetShownChanged)
    // The scene went to the background (and the session was suspended) since it last came back.
    Q_PROPERTY(bool inBackground READ inBackground NOTIFY inBackgroundChanged)
    // A recording stopped by the background is still being saved; its finish prepares again.
    Q_PROPERTY(bool previewSuspendedBySaving READ previewSuspendedBySaving NOTIFY previewSuspendedBySavingChanged)

public:
    ScreenLifecycle(RecorderState& recorder, platform::MainQueue& later, QObject* parent = nullptr);

    [[nodiscard]] bool sheetShown() const { return sheetShown_; }
    void setSheetShown(bool shown);
    [[nodiscard]] bool inBackground() const { return inBackground_; }
    [[nodiscard]] bool previewSuspendedBySaving() const { return suspendedBySaving_; }

    // The main screen is up.
    Q_INVOKABLE void appeared();
    // The scene's phase changed (never called for the first phase seen); `background`: it is now in
    // the background, otherwise active or inactive.
    Q_INVOKABLE void sceneChanged(bool background);
    // A sheet over the setup screen was dismissed.
    Q_INVOKABLE void sheetDismissed();

signals:
    void sheetShownChanged();
    void inBackgroundChanged();
    void previewSuspendedBySavingChanged();

private:
    void recorderPhaseChanged();
    void recorderConfiguringChanged();
    void prepareSoon();
    void prepareNow();
    void setInBackground(bool value);
    void setSuspendedBySaving(bool value);

    RecorderState& recorder_;
    platform::MainQueue& later_;
    bool sheetShown_ = false;
    bool inBackground_ = false;
    bool suspendedBySaving_ = false;
    bool preparePending_ = false;  // a prepare() is queued and has not run yet
    bool prepareWhenSettled_ = false;  // a prepare() waits for the set-up under way to answer
};

}  // namespace velvane::state
