#include "state/recorder_state.h"

#include <QCoreApplication>
#include <QLocale>
#include <QVariantMap>
#include <cmath>
#include <type_traits>
#include <utility>

#include "state/default_mode.h"
#include "state/options.h"
#include "state/recording_log.h"
#include "state/screen_lifecycle.h"
#include "state/session_handle.h"

namespace velvane::state {

namespace {

// The status line's texts, translated when they are shown.
QString cameraAccessMessage() {
    return QCoreApplication::translate("RecorderState", "Allow camera access in Settings to record.");
}
// The preview runs but none of its pictures reached the screen within the screen's bound.
QString pictureMissingMessage() {
    return QCoreApplication::translate("RecorderState", "The camera’s picture does not reach the screen.");
}
QString savedMessage() { return QCoreApplication::translate("RecorderState", "Recording saved."); }
// A recording that ended because the window went to the background (minimised, hidden).
QString backgroundSavedMessage() {
    return QCoreApplication::translate("RecorderState", "Recording stopped because Velvane went to the background. Saved.");
}
QString backgroundStoppedMessage() {
    return QCoreApplication::translate("RecorderState", "Recording stopped because Velvane went to the background.");
}

}  // namespace

QString recoveredMessage() {
    return QCoreApplication::translate("RecorderState", "Recovered a recording that was interrupted.");
}

QString recoveryNotice(const recordings::Recovery& recovery) {
    QStringList lines;
    if (recovery.recovered > 0) lines << recoveredMessage();
    for (const std::string& name : recovery.keptAside) {
        lines << QCoreApplication::translate("RecorderState", "A damaged recording couldn’t be recovered: it was kept as “%1”.")
                     .arg(QString::fromStdString(name));
    }
    if (recovery.folderUnchangeable) {
        lines << QCoreApplication::translate("RecorderState",
                                             "An interrupted recording couldn’t be recovered: files in the folder “Recordings” can’t be renamed.");
    }
    return lines.join(QLatin1Char(' '));
}

namespace {
QString microphoneDeclinedMessage() {
    return QCoreApplication::translate("RecorderState", "Microphone access was declined. Recording silently.");
}
// The camera delivered well under the mode's rate: the clip is not broken, it holds fewer pictures.
QString slowDeliveryMessage(const engine::SlowDelivery& slow) {
    const QLocale locale;
    const double rate = slow.delivered < 1 ? slow.delivered : std::round(slow.delivered);
    return QCoreApplication::translate("RecorderState", "The camera couldn’t keep up with %1 fps: it delivered about %2 pictures a second. The clip shows each of them at the time it was taken.")
        .arg(locale.toString(slow.asked), locale.toString(rate, 'f', slow.delivered < 1 ? 1 : 0));
}
constexpr const char* kFinishVideoTask = "Finish video";

QString describe(const platform::Error& error) { return QString::fromStdString(error.localizedDescription()); }

// The outcome of a recording in several parts, in lines: what was saved first, so that a part lost
// at the end does not read as if the whole recording were; then what the cap deleted and what was
// lost, and why.
QString describeParts(int saved, int removed, int lost, const QStringList& problems) {
    QStringList lines;
    if (saved == 1) lines << QCoreApplication::translate("RecorderState", "Recording saved in 1 part.");
    if (saved > 1) lines << QCoreApplication::translate("RecorderState", "Recording saved in %1 parts.").arg(saved);
    if (removed == 1) {
        lines << QCoreApplication::translate("RecorderState", "The oldest part was deleted to stay within the storage limit.");
    }
    if (removed > 1) {
        lines << QCoreApplication::translate("RecorderState", "The %1 oldest parts were deleted to stay within the storage limit.")
                     .arg(removed);
    }
    if (lost == 1) lines << QCoreApplication::translate("RecorderState", "1 part couldn’t be saved.");
    if (lost > 1) lines << QCoreApplication::translate("RecorderState", "%1 parts couldn’t be saved.").arg(lost);
    lines << problems;
    return lines.join(u'\n');
}

// Wraps `task` into a handler that may be called once from any thread: the call only posts the
// task to the main queue, where it runs. The task lives behind a shared pointer so that the
// handler's copies (made on whatever thread the platform uses) never copy the task's captures, and
// it is released on the main thread once it has run.
template <class... Args>
std::function<void(Args...)> postingToMain(platform::MainQueue& queue,
                                           std::type_identity_t<std::function<void(Args...)>> task) {
    auto shared = std::make_shared<std::function<void(Args...)>>(std::move(task));
    return [queue = &queue, shared](Args... args) {
        queue->async([shared, ... args = std::move(args)]() mutable {
            auto run = std::move(*shared);
            *shared = nullptr;
            if (run) run(std::move(args)...);
        });
    };
}

RecorderState::Position toQml(platform::CameraPosition position) {
    switch (position) {
    case platform::CameraPosition::back: return RecorderState::Position::Back;
    case platform::CameraPosition::front: return RecorderState::Position::Front;
    case platform::CameraPosition::unspecified: break;
    }
    return RecorderState::Position::Unspecified;
}

const char* describe(RecorderState::Phase phase) {
    switch (phase) {
    case RecorderState::Phase::Ready: return "ready";
    case RecorderState::Phase::Starting: return "starting";
    case RecorderState::Phase::Recording: return "recording";
    case RecorderState::Phase::Saving: return "saving";
    }
    return "?";
}

QString describe(const engine::VideoMode& mode) { return QString::fromStdString(mode.text()); }

QString describe(const engine::LongRecording& recording) {
    if (!recording.partLength) return QStringLiteral("as one movie");
    QString text = QStringLiteral("in parts of %1 s").arg(recording.partLength->count());
    if (recording.keepBytes) text += QStringLiteral(", keeping %1 bytes").arg(*recording.keepBytes);
    return text;
}

// The engine's account of its work, into the same log; nothing at all when that log is off.
engine::CaptureEngine::Trace engineTrace() {
    if (!recordingLog().isDebugEnabled()) return {};
    return [](const std::string& line) { qCDebug(recordingLog).noquote() << "engine:" << QString::fromStdString(line); };
}

platform::CameraPosition fromQml(RecorderState::Position position) {
    switch (position) {
    case RecorderState::Position::Back: return platform::CameraPosition::back;
    case RecorderState::Position::Front: return platform::CameraPosition::front;
    case RecorderState::Position::Unspecified: break;
    }
    return platform::CameraPosition::unspecified;
}

}  // namespace

namespace {

// Tasks run by the Qt event loop of the state's thread, once control returns to it; those still
// queued when the queue goes are dropped.
class EventLoopQueue final : public platform::MainQueue {
public:
    void async(platform::Task task) override {
        QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
    }

private:
    QObject context_;
};

}  // namespace

struct RecorderState::Private {
    platform::MainQueue& mainQueue;
    platform::Services services;
    SessionHandle* sessionHandle = nullptr;  // a child of the state
    EventLoopQueue later;                    // for the lifecycle's prepare()
    ScreenLifecycle* lifecycle = nullptr;    // a child of the state
};

RecorderState::RecorderState(platform::CapturePlatform& platform, platform::MainQueue& mainQueue,
                             platform::Services services, QObject* parent)
    : QObject(parent),
      d_(std::make_unique<Private>(mainQueue, services)),
      engine_(engine::CaptureEngine::create(platform, mainQueue, engineTrace())) {
    d_->sessionHandle = new SessionHandle(engine_->session(), this);
    d_->lifecycle = new ScreenLifecycle(*this, d_->later, this);
    clips_ = engine::CaptureEngine::clips();

    // The engine outlives any one call into it (its queued work keeps it alive), so its callbacks
    // refer to this state weakly and do nothing once it is gone.
    QPointer<RecorderState> self(this);
    // Recordings a crash left in progress become clips off the main thread (they are read, and
    // finished), before any camera work; the status line says so once, until the first preview.
    engine_->recoverRecordings([self](recordings::Recovery recovery) {
        RecorderState* state = self.data();
        if (state == nullptr) return;
        if (const QString notice = recoveryNotice(recovery); !notice.isEmpty()) {
            state->unseenNotice_ = notice;
            state->assignMessage(state->unseenNotice_);
        }
        if (recovery.recovered + recovery.removed + recovery.finished > 0 || !recovery.keptAside.empty()) state->reloadClips();
    });
    engine_->onStarted = [self] {
        if (self) self->recordingStarted();
    };
    engine_->onPartFinished = [self](const engine::PartOutcome& outcome) {
        if (self) self->partFinished(outcome);
    };
    engine_->onFinished = [self](const engine::RecordingOutcome& outcome) {
        if (self) self->recordingFinished(outcome);
    };
    engine_->onPreviewLost = [self] {
        if (self) self->previewLost();
    };
}

// Nothing else to release: the idle timer, an open background task, the backlight and the sleep
// inhibitor are deliberately left as they are (the services restore and release what they hold when
// they go), and the engine's callbacks find this state gone.
RecorderState::~RecorderState() = default;

// MARK: published properties

void RecorderState::assignPhase(Phase phase) {
    if (phase != phase_) qCDebug(recordingLog) << "phase" << describe(phase_) << "->" << describe(phase);
    phase_ = phase;
    updateSystem();
    emit phaseChanged();
}

void RecorderState::assignPartNumber(int number) {
    if (number == partNumber_) return;
    partNumber_ = number;
    emit partNumberChanged();
}

void RecorderState::setDimsScreen(bool dims) {
    dimsScreen_ = dims;
    updateSystem();
    emit dimsScreenChanged();
}

void RecorderState::setLongRecording(engine::LongRecording longRecording) {
    longRecording_ = std::move(longRecording);
}

void RecorderState::setMaxLength(std::optional<std::chrono::nanoseconds> length) {
    maxLength_ = length;
}

void RecorderState::follow(const Options& options) {
    setDimsScreen(options.dimScreen());
    setLongRecording(options.longRecording());
    connect(&options, &Options::dimScreenChanged, this, [this, &options] { setDimsScreen(options.dimScreen()); });
    const auto longRecording = [this, &options] { setLongRecording(options.longRecording()); };
    connect(&options, &Options::partMinutesChanged, this, longRecording);
    connect(&options, &Options::keepGiBChanged, this, longRecording);
}

void RecorderState::setBlackScreenShown(bool shown) {
    blackScreenShown_ = shown;
    updateSystem();
}

void RecorderState::updateSystem() {
    // The phone stays awake exactly while a recording is pending.
    const bool inhibit = phase_ != Phase::Ready;
    if (inhibit != sleepInhibited_) {
        sleepInhibited_ = inhibit;
        d_->services.sleepInhibitor.setSleepInhibited(inhibit);
    }
    // Only while recording: once it is being saved (Stop, the background, quitting) the screen is
    // about to go, and the user sees the level they had.
    const bool dim = dimsScreen_ && blackScreenShown_ && phase_ == Phase::Recording;
    if (dim != backlightDimmed_) {
        backlightDimmed_ = dim;
        qCDebug(recordingLog) << (dim ? "backlight dimmed" : "backlight restored");
        d_->services.backlight.setDimmed(dim);
    }
}

void RecorderState::assignModes(std::vector<engine::VideoMode> modes) {
    modes_ = std::move(modes);
    emit modesChanged();
}

void RecorderState::assignSelection(std::optional<engine::VideoMode> selection) {
    selection_ = selection;
    emit selectionChanged();
}

void RecorderState::assignPosition(platform::CameraPosition position) {
    position_ = position;
    emit positionChanged();
}

void RecorderState::assignPreviewReady(bool running) {
    const bool ready = running && (!pictureRequired_ || pictureSeen_);
    if (running != previewRunning_) qCDebug(recordingLog) << "previewRunning" << running;
    if (ready != previewReady_) qCDebug(recordingLog) << "previewReady" << ready;
    previewRunning_ = running;
    previewReady_ = ready;
    emit previewReadyChanged();
}

void RecorderState::setPictureRequired(bool required) {
    pictureRequired_ = required;
    assignPreviewReady(previewRunning_);
}

void RecorderState::pictureShown() {
    // While a new preview is being set up, what reaches the screen is still the last one's picture.
    if (!pictureRequired_ || !previewRunning_ || pictureSeen_ || configuring_) return;
    qCDebug(recordingLog) << "a picture of the preview reached the screen";
    pictureSeen_ = true;
    if (message_ == pictureMissingMessage()) assignMessage(QString());
    assignPreviewReady(true);
    if (std::exchange(launchRecording_, LaunchRecording::none) == LaunchRecording::armed) {
        qCDebug(recordingLog) << "recording at once, as the launcher asked";
        record();
    }
}

void RecorderState::pictureOverdue() {
    if (!pictureRequired_ || !previewRunning_ || pictureSeen_ || phase_ != Phase::Ready || configuring_) return;
    qCDebug(recordingLog) << "no picture of the preview reached the screen in time";
    // The launcher's recording is not made without a picture, as after a preview that failed.
    launchRecording_ = LaunchRecording::none;
    assignMessage(pictureMissingMessage());
}

void RecorderState::assignConfiguring(bool configuring) {
    if (configuring != configuring_) qCDebug(recordingLog) << "configuring" << configuring;
    configuring_ = configuring;
    emit configuringChanged();
}

void RecorderState::assignMessage(QString message) {
    message_ = std::move(message);
    emit messageChanged();
}

void RecorderState::setSound(bool sound) {
    sound_ = sound;
    emit soundChanged();
}

void RecorderState::setClips(std::vector<recordings::Clip> clips) {
    clips_ = std::move(clips);
    emit clipsChanged();
}

void RecorderState::setRecordingError(std::optional<QString> error) {
    recordingError_ = std::move(error);
    emit recordingErrorChanged();
}

QVariantList RecorderState::modesList() const {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(modes_.size()));
    for (const engine::VideoMode& mode : modes_) list.append(QVariant::fromValue(VideoModeValue(mode)));
    return list;
}

QVariant RecorderState::selectionValue() const {
    if (!selection_) return {};
    return QVariant::fromValue(VideoModeValue(*selection_));
}

RecorderState::Position RecorderState::positionValue() const { return toQml(position_); }

QVariant RecorderState::recordingErrorValue() const {
    if (!recordingError_) return {};
    return *recordingError_;
}

void RecorderState::setRecordingErrorValue(const QVariant& value) {
    // QML clears the alert with null or undefined.
    if (!value.isValid() || value.isNull()) {
        setRecordingError(std::nullopt);
    } else {
        setRecordingError(value.toString());
    }
}

QVariantList RecorderState::clipsList() const {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(clips_.size()));
    for (const recordings::Clip& clip : clips_) list.append(QVariant::fromValue(ClipValue(clip)));
    return list;
}

QObject* RecorderState::sessionHandle() const { return d_->sessionHandle; }

ScreenLifecycle& RecorderState::lifecycle() const { return *d_->lifecycle; }

QObject* RecorderState::lifecycleObject() const { return d_->lifecycle; }

void RecorderState::reloadClips() { setClips(engine::CaptureEngine::clips()); }

void RecorderState::selectCameraAt(Position position) { selectCamera(fromQml(position)); }

void RecorderState::chooseMode(const QVariant& mode) {
    if (mode.canConvert<VideoModeValue>()) {
        choose(mode.value<VideoModeValue>().mode());
        return;
    }
    // A plain object {width, height, fps} from QML.
    const QVariantMap map = mode.toMap();
    if (map.contains(QStringLiteral("width")) && map.contains(QStringLiteral("height")) &&
        map.contains(QStringLiteral("fps"))) {
        choose(engine::VideoMode{{map.value(QStringLiteral("width")).toInt(), map.value(QStringLiteral("height")).toInt()},
                                 map.value(QStringLiteral("fps")).toInt()});
    }
}

// MARK: setup flow

void RecorderState::prepare(std::function<void()> done, std::function<void()> settled) {
    if (phase_ != Phase::Ready || configuring_) {
        qCDebug(recordingLog) << "prepare() refused: phase" << describe(phase_) << "configuring" << configuring_;
        if (done) done();
        if (settled) settled();
        return;
    }

    qCDebug(recordingLog) << "prepare()";
    launchRecording_ = launchRecording_ == LaunchRecording::asked ? LaunchRecording::armed : LaunchRecording::none;
    switch (d_->services.camera.authorizationStatus()) {
    case platform::AuthorizationStatus::notDetermined: {
        // The guards are not checked again after the answer: a second prepare() made while the
        // prompt is open also ends in a camera selection.
        QPointer<RecorderState> self(this);
        d_->services.camera.requestAccess(postingToMain<bool>(d_->mainQueue, [self, done, settled](bool granted) {
            RecorderState* state = self.data();
            if (state != nullptr) {
                if (granted) {
                    state->selectCamera(state->position_, settled);
                } else {
                    state->launchRecording_ = LaunchRecording::none;
                    state->assignMessage(cameraAccessMessage());
                }
            }
            if (done) done();
            if (state != nullptr && !granted && settled) settled();
        }));
        return;
    }
    case platform::AuthorizationStatus::authorized:
        // Back from the background, a selected mode is applied again; the camera is chosen only once.
        if (selection_) {
            choose(*selection_, std::move(settled));
        } else {
            selectCamera(position_, std::move(settled));
        }
        if (done) done();
        return;
    case platform::AuthorizationStatus::restricted:
    case platform::AuthorizationStatus::denied:
        launchRecording_ = LaunchRecording::none;
        assignMessage(cameraAccessMessage());
        break;
    }
    if (done) done();
    if (settled) settled();
}

void RecorderState::selectCamera(platform::CameraPosition position, std::function<void()> settled) {
    qCDebug(recordingLog) << "engine.selectCamera" << toQml(position);
    assignConfiguring(true);
    QPointer<RecorderState> self(this);
    engine_->selectCamera(position, [self, position, settled = std::move(settled)](
                                        platform::Result<std::vector<engine::VideoMode>> result) {
        if (self) self->cameraSelected(position, std::move(result), settled);
    });
}

void RecorderState::cameraSelected(platform::CameraPosition position,
                                   platform::Result<std::vector<engine::VideoMode>> result,
                                   const std::function<void()>& settled) {
    if (!result.ok()) {
        // The camera in use stays as it was: position, modes, selection and previewReady kept.
        launchRecording_ = LaunchRecording::none;
        assignConfiguring(false);
        assignMessage(describe(result.error()));
        if (settled) settled();
        return;
    }
    assignPosition(position);
    assignModes(std::move(result).value());
    // A new camera always starts at its own default mode, even when it offers the old selection.
    assignSelection(defaultMode(modes_));
    if (selection_ && phase_ == Phase::Ready) {
        choose(*selection_, settled);
    } else {
        // No mode to preview, or a recording began meanwhile (choose() would refuse it): the
        // selection is over either way, and the controls must not stay disabled.
        launchRecording_ = LaunchRecording::none;
        assignConfiguring(false);
        if (settled) settled();
    }
}

void RecorderState::choose(engine::VideoMode mode, std::function<void()> settled) {
    if (phase_ != Phase::Ready) {
        qCDebug(recordingLog).noquote() << "choose" << describe(mode) << "refused: phase" << describe(phase_);
        if (settled) settled();
        return;
    }
    qCDebug(recordingLog).noquote() << "engine.preview" << describe(mode);
    assignSelection(mode);
    // A new preview: the picture on screen now is the last one's.
    pictureSeen_ = false;
    assignConfiguring(true);
    QPointer<RecorderState> self(this);
    engine_->preview(mode, [self, settled = std::move(settled)](platform::OptionalError error) {
        if (!self) return;
        self->previewFinished(error);
        if (settled) settled();
    });
}

void RecorderState::previewFinished(const platform::OptionalError& error) {
    qCDebug(recordingLog).noquote() << "preview finished:" << (error ? describe(*error) : QStringLiteral("running"));
    assignConfiguring(false);
    assignPreviewReady(!error.has_value());
    // A running preview clears whatever an earlier failure or recording left in the status line,
    // except what the user has not seen yet (a recovered recording, the outcome of one that ended
    // in the background): that stays until this preview, the first on screen since.
    assignMessage(error ? describe(*error) : std::exchange(unseenNotice_, QString()));
    // Where a picture is required, the launcher's recording waits for it (pictureShown()).
    if (!error && launchRecording_ == LaunchRecording::armed && !previewReady_) return;
    if (std::exchange(launchRecording_, LaunchRecording::none) == LaunchRecording::armed && !error) {
        qCDebug(recordingLog) << "recording at once, as the launcher asked";
        record();
    }
}

void RecorderState::recordWhenReady() {
    // A recording already pending is the one the user asked for: nothing new.
    if (phase_ == Phase::Ready) launchRecording_ = LaunchRecording::asked;
}

void RecorderState::recordOnRequest() {
    if (phase_ != Phase::Ready) {
        qCDebug(recordingLog) << "recording asked for again: phase" << describe(phase_) << ", nothing new";
        return;
    }
    if (previewReady_ && !configuring_) {
        record();
    } else if (configuring_) {
        // A camera or mode is being set up: its preview records.
        launchRecording_ = LaunchRecording::armed;
    } else if (launchRecording_ != LaunchRecording::armed) {
        // No preview (the window in the background, or waiting for the camera prompt's answer
        // with the request already armed): the next prepare() decides.
        launchRecording_ = LaunchRecording::asked;
    }
}

// The camera stopped working while only the preview ran: Record goes off and the status line says
// why, until a camera or mode is chosen again (or the window comes back), which tries afresh.
void RecorderState::previewLost() {
    if (phase_ != Phase::Ready || configuring_ || !previewRunning_) {
        qCDebug(recordingLog) << "preview lost, nothing shown: phase" << describe(phase_) << "configuring" << configuring_;
        return;
    }
    qCDebug(recordingLog) << "preview lost";
    assignPreviewReady(false);
    assignMessage(describe(engine::makeError(engine::CaptureError::unavailable)));
}

// MARK: recording control

void RecorderState::record(std::function<void(bool)> done,
                           std::function<void(const engine::RecordingOutcome&)> finished) {
    if (phase_ != Phase::Ready || configuring_ || !previewReady_ || !selection_) {
        qCDebug(recordingLog) << "record() refused: phase" << describe(phase_) << "configuring" << configuring_
                              << "previewReady" << previewReady_ << "selection" << selection_.has_value();
        if (done) done(false);
        return;
    }
    // The mode recorded is the one selected now, whatever happens to the selection while the
    // microphone prompt is open.
    const engine::VideoMode mode = *selection_;
    recordingDone_ = std::move(finished);
    recordingSilently_ = false;
    assignConfiguring(true);

    if (sound_) {
        switch (d_->services.microphone.recordPermission()) {
        case platform::RecordPermission::undetermined: {
            QPointer<RecorderState> self(this);
            d_->services.microphone.requestRecordPermission(
                postingToMain<bool>(d_->mainQueue, [self, mode, done](bool granted) {
                    if (!self) {
                        if (done) done(false);
                        return;
                    }
                    if (!granted) self->declineMicrophone();
                    self->startRecording(mode, done);
                }));
            return;
        }
        case platform::RecordPermission::granted:
            break;
        case platform::RecordPermission::denied:
            declineMicrophone();
            break;
        }
    }
    startRecording(mode, done);
}

void RecorderState::declineMicrophone() {
    recordingSilently_ = true;
    setSound(false);
    assignMessage(microphoneDeclinedMessage());
}

void RecorderState::startRecording(engine::VideoMode mode, const std::function<void(bool)>& done) {
    assignConfiguring(false);
    // A launcher request made while this one waited for the microphone's answer is this recording.
    launchRecording_ = LaunchRecording::none;
    // The camera cannot record in the background. A microphone switch turned off above stays off.
    if (d_->services.application.applicationState() == platform::ApplicationState::background) {
        qCDebug(recordingLog) << "record() refused: the application is in the background";
        recordingDone_ = {};
        if (done) done(false);
        return;
    }
    previousIdleTimer_ = d_->services.idleTimer.isIdleTimerDisabled();
    d_->services.idleTimer.setIdleTimerDisabled(true);
    assignPhase(Phase::Starting);
    parts_ = {};
    assignPartNumber(longRecording_.partLength ? 1 : 0);
    qCDebug(recordingLog).noquote() << "engine.start" << describe(mode) << (sound_ ? "with sound" : "silent")
                                    << describe(longRecording_);
    engine_->start(mode, sound_, longRecording_, maxLength_);
    if (done) done(true);
}

void RecorderState::stop(bool suspend) {
    qCDebug(recordingLog) << "stop(suspend:" << suspend << ") in phase" << describe(phase_);
    if (phase_ == Phase::Starting || phase_ == Phase::Recording) {
        // Only leaving the foreground suspends while recording (a sheet opens over the setup screen).
        endedByBackground_ = suspend;
        assignPhase(Phase::Saving);
        if (suspend && finalizationTask_ == platform::kInvalidBackgroundTask) {
            // The handler is made before the platform hands out the identifier; it learns it here.
            auto task = std::make_shared<platform::BackgroundTaskIdentifier>(platform::kInvalidBackgroundTask);
            QPointer<RecorderState> self(this);
            auto expired = postingToMain<>(d_->mainQueue, [self, task] {
                if (self) self->finalizationExpired(*task);
            });
            finalizationTask_ = d_->services.backgroundTasks.beginBackgroundTask(kFinishVideoTask, expired);
            *task = finalizationTask_;
        }
    }
    engine_->stop(suspend);
}

void RecorderState::finalizationExpired(platform::BackgroundTaskIdentifier task) {
    // Only the task that ran out is ended: a late expiry of a task the finish callback already
    // ended must not end the task of a later recording.
    if (finalizationTask_ == platform::kInvalidBackgroundTask || finalizationTask_ != task) return;
    d_->services.backgroundTasks.endBackgroundTask(finalizationTask_);
    finalizationTask_ = platform::kInvalidBackgroundTask;
}

void RecorderState::recordingStarted() {
    qCDebug(recordingLog) << "onStarted in phase" << describe(phase_);
    if (phase_ == Phase::Starting) assignPhase(Phase::Recording);
}

void RecorderState::partFinished(const engine::PartOutcome& outcome) {
    qCDebug(recordingLog).noquote() << "onPartFinished:" << (outcome.saved ? "saved," : "lost,")
                                    << outcome.removedParts << "older deleted"
                                    << (outcome.error ? QStringLiteral("; ") + describe(*outcome.error) : QString());
    // The recording goes on; the user hears of a failed part once it has ended.
    ++(outcome.saved ? parts_.saved : parts_.lost);
    parts_.removed += outcome.removedParts;
    // The next part follows at once; the last one's news comes while the file is finished.
    if (phase_ == Phase::Recording && partNumber_ > 0) assignPartNumber(parts_.saved + parts_.lost + 1);
    if (outcome.error && !parts_.problems.contains(describe(*outcome.error))) {
        parts_.problems.append(describe(*outcome.error));
    }
}

void RecorderState::recordingFinished(const engine::RecordingOutcome& recording) {
    const platform::OptionalError& error = recording.error;
    qCDebug(recordingLog).noquote() << "onFinished:" << (error ? describe(*error) : QStringLiteral("saved"));
    assignPhase(Phase::Ready);
    assignPartNumber(0);
    setClips(engine::CaptureEngine::clips());
    // The notice that the microphone was declined would only have shown while the recording
    // started; it stays under the outcome, so that the user learns the clip is silent.
    QString notices =
        std::exchange(recordingSilently_, false) ? QStringLiteral("\n") + microphoneDeclinedMessage() : QString();
    // Said whatever else is said: the clip plays fewer pictures a second than its mode promises.
    if (recording.slowDelivery && !recording.clips.empty()) {
        qCDebug(recordingLog) << "the camera delivered" << recording.slowDelivery->delivered << "pictures a second of"
                              << recording.slowDelivery->asked;
        notices += QStringLiteral("\n") + slowDeliveryMessage(*recording.slowDelivery);
    }
    // The last part's outcome came just before this, with the same error.
    const PartTally parts = std::exchange(parts_, {});
    std::optional<QString> problem;
    const bool background = std::exchange(endedByBackground_, false);
    QString outcome = background ? backgroundSavedMessage() : savedMessage();
    if (parts.saved + parts.lost > 1) {
        outcome = describeParts(parts.saved, parts.removed, parts.lost, parts.problems);
        if (!parts.problems.isEmpty() || parts.lost > 0) problem = outcome;
        if (background) outcome = backgroundStoppedMessage() + QStringLiteral("\n") + outcome;
    } else if (error) {
        outcome = describe(*error);
        problem = outcome;
    }
    assignMessage(outcome + notices);
    setRecordingError(problem);
    // Ended in the background (the window minimised): the preview that comes up on return keeps it.
    if (d_->services.application.applicationState() == platform::ApplicationState::background) {
        unseenNotice_ = message_;
    }
    if (previousIdleTimer_) {
        d_->services.idleTimer.setIdleTimerDisabled(*previousIdleTimer_);
        previousIdleTimer_.reset();
    }
    if (finalizationTask_ != platform::kInvalidBackgroundTask) {
        d_->services.backgroundTasks.endBackgroundTask(finalizationTask_);
        finalizationTask_ = platform::kInvalidBackgroundTask;
    }
    if (const auto finished = std::exchange(recordingDone_, {})) finished(recording);
}

}  // namespace velvane::state
