#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <chrono>
#include <optional>
#include <vector>

#include "engine/capture_engine.h"
#include "platform/capture.h"
#include "platform/dispatch.h"
#include "platform/services.h"
#include "recordings/clip.h"
#include "state/qml_values.h"

namespace velvane::state {

class Options;
class ScreenLifecycle;

// "Recovered a recording that was interrupted.", translated: the status line's and `velvane clips`'
// notice that recordings left by a crash were turned into clips.
[[nodiscard]] QString recoveredMessage();

// What the user is told once about a recovery: that a recording was recovered, each damaged one kept
// aside (and under which name), a folder that forbids renaming; empty when there is nothing to say.
[[nodiscard]] QString recoveryNotice(const recordings::Recovery& recovery);

// The one view model of the application and the only caller of the capture engine.
// Main thread only. Every assignment to a published property notifies, changed or not.
class RecorderState : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QVariantList modes READ modesList NOTIFY modesChanged)
    Q_PROPERTY(QVariant selection READ selectionValue NOTIFY selectionChanged)
    Q_PROPERTY(Position position READ positionValue NOTIFY positionChanged)
    // Record may be pressed: the preview runs and, where a picture is required, one reached the screen.
    Q_PROPERTY(bool previewReady READ previewReady NOTIFY previewReadyChanged)
    // The engine says the preview runs (whether or not a picture reached the screen yet).
    Q_PROPERTY(bool previewRunning READ previewRunning NOTIFY previewReadyChanged)
    // The window's setting: the preview is ready only once a picture of it reached the screen
    // (pictureShown()). Off for the command line, which shows none.
    Q_PROPERTY(bool pictureRequired READ pictureRequired WRITE setPictureRequired NOTIFY previewReadyChanged)
    Q_PROPERTY(bool configuring READ configuring NOTIFY configuringChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QVariant recordingError READ recordingErrorValue WRITE setRecordingErrorValue NOTIFY recordingErrorChanged)
    Q_PROPERTY(QVariantList clips READ clipsList NOTIFY clipsChanged)
    Q_PROPERTY(bool sound READ sound WRITE setSound NOTIFY soundChanged)
    // The backlight is dimmed behind the black recording screen (the option; off unless set).
    Q_PROPERTY(bool dimsScreen READ dimsScreen WRITE setDimsScreen NOTIFY dimsScreenChanged)
    Q_PROPERTY(QObject* session READ sessionHandle CONSTANT)
    // When the camera rests and is prepared again as the main screen comes and goes (a
    // ScreenLifecycle, a child of this state).
    Q_PROPERTY(QObject* lifecycle READ lifecycleObject CONSTANT)
    // The part being written while a recording in parts runs (1 for the first); 0 otherwise.
    Q_PROPERTY(int partNumber READ partNumber NOTIFY partNumberChanged)

public:
    enum class Phase { Ready, Starting, Recording, Saving };
    Q_ENUM(Phase)
    enum class Position { Unspecified, Back, Front };
    Q_ENUM(Position)

    // `platform`, `mainQueue` and the services are borrowed and must outlive this object.
    RecorderState(platform::CapturePlatform& platform, platform::MainQueue& mainQueue,
                  platform::Services services, QObject* parent = nullptr);
    ~RecorderState() override;

    // Published values, in C++ form.
    [[nodiscard]] Phase phase() const { return phase_; }
    [[nodiscard]] const std::vector<engine::VideoMode>& modes() const { return modes_; }
    [[nodiscard]] const std::optional<engine::VideoMode>& selection() const { return selection_; }
    [[nodiscard]] platform::CameraPosition position() const { return position_; }
    [[nodiscard]] bool previewReady() const { return previewReady_; }
    [[nodiscard]] bool previewRunning() const { return previewRunning_; }
    [[nodiscard]] bool pictureRequired() const { return pictureRequired_; }
    void setPictureRequired(bool required);
    [[nodiscard]] bool configuring() const { return configuring_; }
    [[nodiscard]] QString message() const { return message_; }
    [[nodiscard]] const std::optional<QString>& recordingError() const { return recordingError_; }
    [[nodiscard]] const std::vector<recordings::Clip>& clips() const { return clips_; }
    [[nodiscard]] bool sound() const { return sound_; }
    [[nodiscard]] bool dimsScreen() const { return dimsScreen_; }
    [[nodiscard]] int partNumber() const { return partNumber_; }
    [[nodiscard]] const engine::LongRecording& longRecording() const { return longRecording_; }
    [[nodiscard]] engine::CaptureEngine& engine() const { return *engine_; }
    [[nodiscard]] ScreenLifecycle& lifecycle() const;

    // Written from outside: the microphone switch, the list refreshes, the alert.
    void setSound(bool sound);
    void setClips(std::vector<recordings::Clip> clips);
    void setRecordingError(std::optional<QString> error);
    void setDimsScreen(bool dims);
    // How the next recordings are kept: in parts, and with a storage cap (the options, or the
    // command line). A recording under way keeps what it started with.
    void setLongRecording(engine::LongRecording longRecording);
    // The next recordings end by themselves once they hold this much video (the command line's
    // --seconds); none: until stopped.
    void setMaxLength(std::optional<std::chrono::nanoseconds> length);
    // Takes dimming and recordings in parts from the user's options, now and whenever they change.
    // `options` is borrowed; the link ends when either object goes.
    void follow(const Options& options);

    // The recording screen says whether it shows black (Stop hidden) or not (Stop shown, or the
    // screen gone). While it shows black during a recording, and the option is on, the backlight
    // is dimmed; every other way the level found comes back.
    Q_INVOKABLE void setBlackScreenShown(bool shown);

    // The setup flow. `done` (optional) runs once the operation has finished its own steps:
    // for prepare() after the permission answer and the calls it makes; for record() with its result.
    // It always runs exactly once, on the main thread: at once when the operation returns at a guard,
    // later when it waits for a prompt, and also when the state is destroyed during that wait
    // (record() then reports false and nothing is started).
    //
    // `settled` (optional) runs once everything the operation started is over and its results are
    // in place (position, modes, selection, previewReady, message; configuring back to false):
    // at once when it is refused, later when it waits for the engine or a prompt; not at all when
    // the state goes first. Whoever waits for a step waits for this, never for a notification.
    void prepare(std::function<void()> done = {}, std::function<void()> settled = {});
    void selectCamera(platform::CameraPosition position, std::function<void()> settled = {});
    void choose(engine::VideoMode mode, std::function<void()> settled = {});
    // `finished` (optional) runs once the recording that record() started is over, with what it
    // left, after the state has taken in the outcome (phase, message, clip list); never for a
    // record() that reported false.
    void record(std::function<void(bool)> done = {},
                std::function<void(const engine::RecordingOutcome&)> finished = {});
    void stop(bool suspend);
    // The launcher's "Start recording": the first preview to come up (or fail) after this decides;
    // when it runs, record() follows at once, as a tap on Record would. Only once: later previews
    // (after a sheet, after the recording) record nothing, and a recording already pending is left
    // as it is.
    void recordWhenReady();
    // The launcher's "Start recording" reaching a window that already runs: records now when the
    // preview runs, with the preview coming up when one is on its way, or with the next one (the
    // window comes back from the background); nothing new while a recording runs or is saved.
    void recordOnRequest();

    // QML entry points.
    Q_INVOKABLE void prepareAsync() { prepare(); }
    Q_INVOKABLE void recordAsync() { record(); }
    Q_INVOKABLE void stopRecording(bool suspend) { stop(suspend); }
    // Before a sheet opens over the setup screen: the camera rests while it is covered (in ready,
    // stop(suspend: true) only suspends the session); the sheet's closing prepares it again.
    Q_INVOKABLE void suspendCameraForSheet() { stop(true); }
    Q_INVOKABLE void selectCameraAt(Position position);
    Q_INVOKABLE void chooseMode(const QVariant& mode);  // a VideoModeValue
    Q_INVOKABLE void reloadClips();                      // clips <- CaptureEngine::clips()
    // The screen: a picture of the running preview reached it. Counts only while the preview runs
    // without one; each new preview (a camera or mode chosen, the window back) needs its own.
    Q_INVOKABLE void pictureShown();
    // The screen: the running preview showed no picture within the screen's bound. Record stays
    // off and the status line says why; a picture that comes later still makes the preview ready.
    Q_INVOKABLE void pictureOverdue();

signals:
    void phaseChanged();
    void modesChanged();
    void selectionChanged();
    void positionChanged();
    void previewReadyChanged();
    void configuringChanged();
    void messageChanged();
    void recordingErrorChanged();
    void clipsChanged();
    void soundChanged();
    void dimsScreenChanged();
    void partNumberChanged();

private:
    [[nodiscard]] QVariantList modesList() const;
    [[nodiscard]] QVariant selectionValue() const;
    [[nodiscard]] Position positionValue() const;
    [[nodiscard]] QVariant recordingErrorValue() const;
    void setRecordingErrorValue(const QVariant& value);
    [[nodiscard]] QVariantList clipsList() const;
    [[nodiscard]] QObject* sessionHandle() const;
    [[nodiscard]] QObject* lifecycleObject() const;

    // Assignments to the published properties; each notifies, whether or not the value changed.
    void assignPhase(Phase phase);
    void assignModes(std::vector<engine::VideoMode> modes);
    void assignSelection(std::optional<engine::VideoMode> selection);
    void assignPosition(platform::CameraPosition position);
    // previewRunning <- running; previewReady follows it and the picture seen.
    void assignPreviewReady(bool running);
    void assignConfiguring(bool configuring);
    void assignMessage(QString message);
    void assignPartNumber(int number);

    // Continuations, all on the main thread.
    void cameraSelected(platform::CameraPosition position, platform::Result<std::vector<engine::VideoMode>> result,
                        const std::function<void()>& settled);
    void previewFinished(const platform::OptionalError& error);
    void declineMicrophone();
    void startRecording(engine::VideoMode mode, const std::function<void(bool)>& done);
    void recordingStarted();
    void previewLost();
    void partFinished(const engine::PartOutcome& outcome);
    void recordingFinished(const engine::RecordingOutcome& outcome);
    void finalizationExpired(platform::BackgroundTaskIdentifier task);
    // Brings the backlight and the sleep inhibitor in line with the phase and the screen.
    void updateSystem();

    // Borrowed collaborators and the session handle for QML.
    struct Private;
    std::unique_ptr<Private> d_;

    std::shared_ptr<engine::CaptureEngine> engine_;
    Phase phase_ = Phase::Ready;
    std::vector<engine::VideoMode> modes_;
    std::optional<engine::VideoMode> selection_;
    platform::CameraPosition position_ = platform::CameraPosition::back;
    bool previewReady_ = false;
    bool previewRunning_ = false;
    bool pictureRequired_ = false;
    bool pictureSeen_ = false;  // of the preview running now
    bool configuring_ = false;
    QString message_;
    std::optional<QString> recordingError_;
    // Not seen yet: the recovery notice, or the outcome of a recording that ended in the background.
    // The next preview that comes up shows it rather than clearing the status line.
    QString unseenNotice_;
    // The microphone was declined for the recording under way: its finish keeps the notice.
    bool recordingSilently_ = false;
    // The recording under way was stopped because the window went to the background.
    bool endedByBackground_ = false;
    std::vector<recordings::Clip> clips_;
    bool sound_ = false;
    std::optional<bool> previousIdleTimer_;
    // The recording under way's `finished`, from record().
    std::function<void(const engine::RecordingOutcome&)> recordingDone_;
    bool dimsScreen_ = false;
    int partNumber_ = 0;
    // The launcher's recording: asked for, then armed by the next prepare() that passes its guards;
    // that prepare's preview records, and any other outcome of it disarms.
    enum class LaunchRecording { none, asked, armed };
    LaunchRecording launchRecording_ = LaunchRecording::none;
    bool blackScreenShown_ = false;
    bool backlightDimmed_ = false;
    bool sleepInhibited_ = false;
    engine::LongRecording longRecording_;
    std::optional<std::chrono::nanoseconds> maxLength_;
    // What became of the parts of the recording under way, for the status line once it ends.
    struct PartTally {
        int saved = 0;         // parts that became clips
        int lost = 0;          // parts that could not be saved
        int removed = 0;       // saved parts the storage cap deleted again
        QStringList problems;  // the errors reported, each once, in order
    };
    PartTally parts_;
    platform::BackgroundTaskIdentifier finalizationTask_ = platform::kInvalidBackgroundTask;
};

}  // namespace velvane::state
