// `velvane record`: one recording from the command line, driven through RecorderState exactly as the
// screens drive it: prepare, an optional camera and mode choice, record, stop, and the finish.

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <QLocale>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <variant>

#include "platform/gst/gst_movie_output.h"
#include "platform/gst/gst_platform.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/system_services.h"
#include "recordings/media/video_details.h"
#include "state/recorder_state.h"
#include "ui/cli/commands.h"

namespace velvane::cli {

namespace {

using state::RecorderState;

constexpr int kFailure = 1;
constexpr int kUsage = 2;

const char* const kUsageText =
    "usage: velvane record [--camera rear|front] [--mode WIDTHxHEIGHT@FPS] [--seconds N] [--sound]\n";

struct RecordOptions {
    platform::CameraPosition camera = platform::CameraPosition::back;
    std::optional<engine::VideoMode> mode;
    std::optional<double> seconds;  // until interrupted when absent
    bool sound = false;
};

// The options, or the text explaining what is wrong with them.
std::variant<RecordOptions, QString> parseOptions(const QStringList& args) {
    RecordOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (arg == "--sound") {
            options.sound = true;
        } else if (arg == "--camera") {
            const auto camera = value();
            if (camera == "rear" || camera == "back") options.camera = platform::CameraPosition::back;
            else if (camera == "front") options.camera = platform::CameraPosition::front;
            else return QStringLiteral("--camera takes rear or front");
        } else if (arg == "--mode") {
            static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})[x×](\\d{1,5})@(\\d{1,4})$"));
            const auto match = pattern.match(value().value_or(QString()));
            if (!match.hasMatch()) return QStringLiteral("--mode takes WIDTHxHEIGHT@FPS, for example 1920x1080@30");
            options.mode = engine::VideoMode{{match.captured(1).toInt(), match.captured(2).toInt()}, match.captured(3).toInt()};
        } else if (arg == "--seconds") {
            bool ok = false;
            const double seconds = value().value_or(QString()).toDouble(&ok);
            if (!ok || !(seconds > 0) || seconds > 24 * 3600) return QStringLiteral("--seconds takes a positive number");
            options.seconds = seconds;
        } else {
            return QStringLiteral("unknown option ") + arg;
        }
    }
    return options;
}

QString modeText(const engine::VideoMode& mode) {
    return QStringLiteral("%1x%2@%3").arg(mode.size.width).arg(mode.size.height).arg(mode.fps);
}

// SIGINT and SIGTERM, turned into a notification on the main thread through a self-pipe: the
// handler only writes a byte, which is all a signal handler may safely do.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void()> onSignal) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        readFd_ = fds[0];
        writeFd() = fds[1];
        notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, onSignal = std::move(onSignal)] {
            char drained[16];
            while (::read(readFd_, drained, sizeof drained) > 0) {
            }
            onSignal();
        });
        struct sigaction action {};
        action.sa_handler = &TerminationSignals::handle;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &previousInt_);
        ::sigaction(SIGTERM, &action, &previousTerm_);
    }
    ~TerminationSignals() {
        if (readFd_ < 0) return;
        ::sigaction(SIGINT, &previousInt_, nullptr);
        ::sigaction(SIGTERM, &previousTerm_, nullptr);
        notifier_.reset();
        ::close(std::exchange(writeFd(), -1));
        ::close(readFd_);
    }
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    // The one descriptor the handler can reach: set before the handler is installed, cleared after
    // it is removed.
    static int& writeFd() {
        static int fd = -1;
        return fd;
    }
    static void handle(int) {
        const int saved = errno;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(writeFd(), &byte, 1);
        errno = saved;
    }

    int readFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

// One run of the command. Main thread. Each step waits for the recorder state to settle (its
// `configuring` back to false, or its phase back to ready) before the next.
class RecordRun {
public:
    explicit RecordRun(RecordOptions options)
        : options_(options),
          platform_([] { return std::make_shared<platform::gst::GstMovieFileOutput>(); }),
          state_(platform_, mainQueue_, services_.services()),
          signals_([this] { interrupted(); }) {
        QObject::connect(&state_, &RecorderState::configuringChanged, &context_, [this] { configuringChanged(); });
        QObject::connect(&state_, &RecorderState::phaseChanged, &context_, [this] { phaseChanged(); });
    }

    void begin() {
        for (const auto& clip : state_.clips()) known_.insert(clip.url);
        step_ = Step::preparing;
        state_.prepare([this] {
            // Refused access: prepare is over without configuring anything.
            if (!state_.configuring()) configuringChanged();
        });
    }

private:
    enum class Step { idle, preparing, selecting, choosing, starting, recording, saving, describing, done };

    void configuringChanged() {
        if (state_.configuring()) return;
        // `configuring` drops before the step's other results (previewReady, message) are assigned:
        // look at them once the state has finished the step.
        QMetaObject::invokeMethod(&context_, [this] {
            if (state_.configuring()) return;
            if (step_ == Step::preparing || step_ == Step::selecting || step_ == Step::choosing) settled();
        }, Qt::QueuedConnection);
    }

    // The preview step in progress has finished: go on, or give up with the state's message.
    void settled() {
        // Without camera access nothing may be selected; the state says why.
        if (services_.camera().authorizationStatus() != platform::AuthorizationStatus::authorized) {
            return fail(messageOr(QStringLiteral("Allow camera access in Settings to record.")));
        }
        if (options_.camera != state_.position() && step_ != Step::selecting) {
            step_ = Step::selecting;  // as the setup screen's camera menu does
            return state_.selectCamera(options_.camera);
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
            return state_.choose(*options_.mode);
        }
        startRecording();
    }

    [[nodiscard]] QString messageOr(const QString& fallback) const {
        return state_.message().isEmpty() ? fallback : state_.message();
    }

    void startRecording() {
        step_ = Step::starting;
        state_.setSound(options_.sound);
        state_.record([this](bool started) {
            if (started) return;
            fail(messageOr(QStringLiteral("The recording couldn’t start.")));
        });
    }

    void phaseChanged() {
        switch (state_.phase()) {
            case RecorderState::Phase::Recording:
                if (step_ != Step::starting) return;
                step_ = Step::recording;
                err_ << "Recording " << modeText(*state_.selection()) << (state_.sound() ? " with sound" : "")
                      << (options_.seconds ? QStringLiteral(" for %1 s").arg(*options_.seconds) : QStringLiteral(" until interrupted"))
                      << "…" << Qt::endl;
                if (interruptedEarly_) return stop();
                if (options_.seconds) {
                    QTimer::singleShot(static_cast<int>(*options_.seconds * 1000), &context_, [this] { stop(); });
                }
                return;
            case RecorderState::Phase::Ready:
                // The phase changes first; the clip list and the error follow in the same callback.
                if (step_ == Step::starting || step_ == Step::recording || step_ == Step::saving) {
                    step_ = Step::describing;
                    QMetaObject::invokeMethod(&context_, [this] { finished(); }, Qt::QueuedConnection);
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

    void interrupted() {
        switch (step_) {
            case Step::recording: return stop();
            case Step::starting: interruptedEarly_ = true; return;  // stopped as soon as it runs
            case Step::saving:
            case Step::describing: return;  // the movie is being saved: finish that first
            default: return fail(QStringLiteral("Interrupted."));
        }
    }

    // The finish callback has run: the clip list holds the new clip unless the recording failed.
    void finished() {
        const std::optional<QString> error = state_.recordingError();
        std::optional<std::filesystem::path> saved;
        for (const auto& clip : state_.clips()) {
            if (!known_.contains(clip.url)) saved = clip.url;
        }
        if (!saved) return fail(error.value_or(QStringLiteral("The recording wasn’t saved.")));
        out_ << QString::fromStdString(saved->string()) << Qt::endl;
        const int code = error ? kFailure : 0;
        if (error) err_ << *error << Qt::endl;
        recordings::loadDetailsText(QString::fromStdString(saved->string()), QLocale::system(), &context_,
                                    [this, code](std::optional<QString> details) {
                                        if (details) out_ << *details << Qt::endl;
                                        finish(code);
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
    TerminationSignals signals_;
    Step step_ = Step::idle;
    bool interruptedEarly_ = false;
    std::set<std::filesystem::path> known_;
};

}  // namespace

int runRecordCommand(const QStringList& args) {
    const auto parsed = parseOptions(args);
    if (const QString* problem = std::get_if<QString>(&parsed)) {
        QTextStream(stderr) << "velvane record: " << *problem << "\n" << kUsageText;
        return kUsage;
    }
    auto run = std::make_unique<RecordRun>(std::get<RecordOptions>(parsed));
    QTimer::singleShot(0, [&run] { run->begin(); });
    const int code = QCoreApplication::exec();
    run.reset();
    return code;
}

}  // namespace velvane::cli
