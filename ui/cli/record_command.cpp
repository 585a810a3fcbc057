// `velvane record`: one recording from the command line, driven through RecorderState exactly as the
// screens drive it: prepare, an optional camera and mode choice, record, stop, and the finish.

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <QLocale>
#include <QTextStream>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/gst/gst_platform.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/system_services.h"
#include "platform/qt/termination_signals.h"
#include "recordings/media/video_details.h"
#include "state/recorder_state.h"
#include "ui/cli/camera_access.h"
#include "ui/cli/clip_names.h"
#include "ui/cli/commands.h"

namespace velvane::cli {

namespace {

using state::RecorderState;

constexpr int kFailure = kExitFailure;
// How long after --seconds have passed a recording that has not ended by itself is stopped.
constexpr int kStopGraceMs = 5000;
// How long an interrupted recording may take to be saved: well beyond the movie output's own limit
// for a finish that makes no progress at all (10 s).
constexpr std::chrono::milliseconds kSaveWait{25000};
// How long the teardown waits for the capture queue (a camera starting).
constexpr std::chrono::milliseconds kDrainBound{10000};

QString modeText(const engine::VideoMode& mode) { return QString::fromStdString(mode.text()); }

// One run of the command. Main thread. Each step waits for the recorder state's completion of the
// one before (a preview step settled, the recording's outcome), never for the order of notifications.
class RecordRun {
public:
    explicit RecordRun(RecordOptions options)
        : options_(options),
          state_(platform_, mainQueue_, services_.services()),
          signals_(platform::qt::TerminationSignals::watch(&context_, [this](int) { interrupted(); })) {
        services_.camera().setRemoteHandler(
            [this](platform::FileDescriptor remote) { platform_.devices().useCameraRemote(std::move(remote)); });
        services_.camera().setVirtualCameraOnly(platform_.devices().source() == platform::gst::CameraSource::virtualOnly);
        QObject::connect(&state_, &RecorderState::phaseChanged, &context_, [this] { phaseChanged(); });
    }

    // The capture queue finishes what it was doing (a camera starting) before the main queue and the
    // platform it borrows go.
    ~RecordRun() { (void)state_.engine().drain(kDrainBound); }
    RecordRun(const RecordRun&) = delete;
    RecordRun& operator=(const RecordRun&) = delete;

    void begin() {
        step_ = Step::preparing;
        state_.prepare({}, [this] { settled(); });
    }

private:
    enum class Step { idle, preparing, selecting, choosing, starting, recording, saving, describing, done };

    // The preview step in progress has finished, its results in place: go on, or give up with the
    // state's message.
    void settled() {
        if (step_ != Step::preparing && step_ != Step::selecting && step_ != Step::choosing) return;
        // Without camera access nothing may be selected; the state says why.
        if (services_.camera().authorizationStatus() != platform::AuthorizationStatus::authorized) {
            // In a sandbox, a portal that never answered is not a refusal: say what is missing.
            const platform::qt::PortalOutcome outcome = services_.camera().lastOutcome();
            if (outcome != platform::qt::PortalOutcome::refused && !cameraAccessProblem(outcome).isEmpty()) {
                return fail(cameraAccessProblem(outcome));
            }
            return fail(messageOr(QStringLiteral("Allow camera access in Settings to record.")));
        }
        if (options_.camera != state_.position() && step_ != Step::selecting) {
            step_ = Step::selecting;  // as the setup screen's camera menu does
            return state_.selectCamera(options_.camera, [this] { settled(); });
        }
        if (options_.camera != state_.position() || !state_.previewReady()) {
            return fail(messageOr(QStringLiteral("The camera isn’t ready.")));
        }
        if (options_.mode && state_.selection() != options_.mode) {
            if (step_ == Step::choosing) return fail(messageOr(QStringLiteral("The mode couldn’t be applied.")));
            const auto& modes = state_.modes();
            if (std::find(modes.begin(), modes.end(), *options_.mode) == modes.end()) {
                QStringList offered;
                for (const auto& mode : modes) offered << modeText(mode);
                return fail(QStringLiteral("This camera doesn’t offer %1. It offers %2.")
                                .arg(modeText(*options_.mode), offered.join(QStringLiteral(", "))));
            }
            step_ = Step::choosing;  // as the setup screen's pickers do
            return state_.choose(*options_.mode, [this] { settled(); });
        }
        startRecording();
    }

    [[nodiscard]] QString messageOr(const QString& fallback) const {
        return state_.message().isEmpty() ? fallback : state_.message();
    }

    void startRecording() {
        step_ = Step::starting;
        state_.setSound(options_.sound);
        state_.setLongRecording({options_.split, options_.keepBytes});
        // --seconds counts recorded video: the output itself ends the movie after exactly that
        // much, however late the news of its start reaches this thread.
        if (options_.seconds) state_.setMaxLength(std::chrono::nanoseconds(std::llround(*options_.seconds * 1e9)));
        state_.record(
            [this](bool started) {
                if (started) return;
                fail(messageOr(QStringLiteral("The recording couldn’t start.")));
            },
            [this](const engine::RecordingOutcome& outcome) {
                if (step_ == Step::starting || step_ == Step::recording || step_ == Step::saving) {
                    step_ = Step::describing;
                    finished(outcome);
                }
            });
    }

    void phaseChanged() {
        switch (state_.phase()) {
            case RecorderState::Phase::Recording:
                if (step_ != Step::starting) return;
                step_ = Step::recording;
                err_ << "Recording " << modeText(*state_.selection()) << (state_.sound() ? " with sound" : "")
                      << (options_.seconds ? QStringLiteral(" for %1 s").arg(*options_.seconds) : QStringLiteral(" until interrupted"))
                      << (options_.split ? QStringLiteral(" in parts of %1 s").arg(options_.split->count()) : QString())
                      << (options_.keepBytes ? QStringLiteral(", keeping at most %1 MiB of them").arg(*options_.keepBytes >> 20) : QString())
                      << "…" << Qt::endl;
                if (interruptedEarly_) return stop();
                if (options_.seconds) {
                    // The output ends the recording by itself; should the pictures stop coming, this
                    // stops it a while after the time is up.
                    QTimer::singleShot(static_cast<int>(*options_.seconds * 1000) + kStopGraceMs, &context_,
                                       [this] { stop(); });
                }
                return;
            default:
                return;
        }
    }

    void stop() {
        if (step_ != Step::recording) return;
        step_ = Step::saving;
        state_.stop(false);
    }

    // A first signal stops the recording and saves it, waiting at most kSaveWait; a second one, or
    // a wait that runs out, ends the process at once (the next start recovers the recording).
    void interrupted() {
        if (interrupted_) return exitNow(QStringLiteral("Interrupted again: quitting at once."));
        interrupted_ = true;
        switch (step_) {
            case Step::recording:
                stop();
                break;
            case Step::starting:
                interruptedEarly_ = true;  // stopped as soon as it runs
                break;
            case Step::saving:
            case Step::describing:
                break;  // the movie is being saved: finish that first
            default:
                return fail(QStringLiteral("Interrupted."));
        }
        QTimer::singleShot(kSaveWait, &context_, [this] {
            exitNow(QStringLiteral("The recording couldn’t be saved in time; the next start recovers it."));
        });
    }

    void exitNow(const QString& message) {
        err_ << message << Qt::endl;
        out_.flush();
        std::fflush(nullptr);
        std::_Exit(kFailure);
    }

    // The recording is over and the state has taken in its outcome: the clips it left are the new
    // clip, or in parts the parts kept, in the order recorded.
    void finished(const engine::RecordingOutcome& outcome) {
        const std::optional<QString> error = state_.recordingError();
        saved_ = outcome.clips;
        if (saved_.empty()) return fail(error.value_or(QStringLiteral("The recording wasn’t saved.")));
        // The state's own account, as the window's status line has it ("Recording saved.", or how
        // many parts were saved, deleted by the cap, or lost), for every recording alike.
        if (error) {
            err_ << *error << Qt::endl;
        } else if (!state_.message().isEmpty()) {
            err_ << state_.message() << Qt::endl;
        }
        describeSaved(0, error ? kFailure : 0);
    }

    // Each saved clip's path and its details line, one clip after the other.
    void describeSaved(std::size_t index, int code) {
        if (index >= saved_.size()) return finish(code);
        const std::filesystem::path& clip = saved_[index];
        out_ << printableName(clip.native()) << Qt::endl;
        recordings::loadDetailsText(QString::fromStdString(clip.string()), QLocale::system(), &context_,
                                    [this, index, code](std::optional<QString> details) {
                                        if (details) out_ << *details << Qt::endl;
                                        describeSaved(index + 1, code);
                                    });
    }

    void fail(const QString& message) {
        err_ << message << Qt::endl;
        finish(kFailure);
    }

    void finish(int code) {
        if (step_ == Step::done) return;
        step_ = Step::done;
        QCoreApplication::exit(code);
    }

    RecordOptions options_;
    QTextStream out_{stdout};
    QTextStream err_{stderr};
    QObject context_;  // receiver of the state's signals, the timer and the details
    platform::QtMainQueue mainQueue_;
    platform::qt::SystemServices services_;
    platform::gst::GstCapturePlatform platform_;
    RecorderState state_;
    std::unique_ptr<platform::qt::TerminationSignals::Watcher> signals_;
    Step step_ = Step::idle;
    bool interrupted_ = false;
    bool interruptedEarly_ = false;
    std::vector<std::filesystem::path> saved_;
};

}  // namespace

int runRecordCommand(const RecordOptions& options) {
    auto run = std::make_unique<RecordRun>(options);
    QTimer::singleShot(0, [&run] { run->begin(); });
    const int code = QCoreApplication::exec();
    run.reset();
    return code;
}

}  // namespace velvane::cli
