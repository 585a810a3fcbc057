#include "platform/gst/recording/gst_movie_output.h"

#include <numeric>

#include "platform/completion.h"
#include "platform/movie/movie_file.h"
#include "platform/gst/gst_debug.h"

namespace velvane::platform::gst {

namespace {

// How long a stopping session waits for the recording to finish its movie before cutting it off
// (the crash-safe layout keeps what was written playable even then).
constexpr std::chrono::seconds kSessionStopGrace{5};

RecordingFormat formatOf(const VideoStreamInfo& stream, bool audio) {
    // frames per second = timescale / value of the frame duration
    std::int64_t numerator = stream.frameDuration.timescale;
    std::int64_t denominator = stream.frameDuration.value;
    const std::int64_t divisor = std::gcd(numerator, denominator);
    if (divisor > 0) {
        numerator /= divisor;
        denominator /= divisor;
    }
    return RecordingFormat{stream.width, stream.height, static_cast<std::int32_t>(numerator),
                           static_cast<std::int32_t>(denominator), audio};
}

}  // namespace

Error movieError(MovieError code, const std::string& description, bool finished) {
    Error error;
    error.domain = kMovieErrorDomain;
    error.code = static_cast<std::int64_t>(code);
    error.description = description;
    if (finished) {
        if (code != MovieError::orientation && code != MovieError::noSound) error.description += " The video up to that point was saved.";
        error.userInfo[kRecordingSuccessfullyFinishedKey] = true;
    }
    return error;
}

// ---------------------------------------------------------------------------------------------

// The video (or audio) link of the output. Capture queue only.
class GstMovieFileOutput::Connection final : public CaptureConnection {
public:
    explicit Connection(bool video) : video_(video) {}
    [[nodiscard]] bool isEnabled() const override { return true; }
    [[nodiscard]] bool isVideoRotationAngleSupported(double degrees) const override {
        if (!video_) return false;
        if (degrees == 0) return true;
        return rotationSupported_ && (degrees == 90 || degrees == 180 || degrees == 270);
    }
    [[nodiscard]] double videoRotationAngle() const override { return angle_; }
    void setVideoRotationAngle(double degrees) override {
        if (isVideoRotationAngleSupported(degrees)) angle_ = degrees;
    }
    void setRotationSupported(bool supported) {
        rotationSupported_ = supported;
        if (!supported) angle_ = 0;
    }

private:
    const bool video_;
    bool rotationSupported_ = false;
    double angle_ = 0;
};

// Hears the branch of one recording on streaming threads and hands everything to the worker.
class GstMovieFileOutput::Events final : public RecordingBranch::Listener {
public:
    Events(GstMovieFileOutput& output, std::uint64_t id, std::shared_ptr<RecordingDelegate> delegate, bool withSound)
        : output_(output), id_(id), delegate_(std::move(delegate)), withSound_(withSound) {}

    void branchDidWriteFirstFrame() override {
        post([](GstMovieFileOutput& output, std::uint64_t id) { output.firstFrame(id); });
    }
    void branchDidComplete() override {
        completed_ = true;
        signalEnd();
        post([](GstMovieFileOutput& output, std::uint64_t id) { output.branchCompleted(id); });
    }
    void branchDidFail(const std::string& message) override {
        signalEnd();
        output_.worker_->async([&output = output_, id = id_, message] { output.branchFailed(id, message); });
    }
    void branchIsLowOnSpace() override {
        post([](GstMovieFileOutput& output, std::uint64_t id) { output.lowOnSpace(id); });
    }
    void branchDidMeasureDelivery(PictureDelivery delivery) override {
        output_.worker_->async([&output = output_, id = id_, delivery] { output.measuredDelivery(id, delivery); });
    }
    void branchDidReachMaxDuration() override {
        post([](GstMovieFileOutput& output, std::uint64_t id) { output.reachedMaxDuration(id); });
    }
    std::filesystem::path fileForNextPart(const std::filesystem::path& previous) override {
        return delegate_->fileForNextPart(previous);
    }
    void branchDidFinishPart(const std::filesystem::path& file, FileDescriptor lock, const std::filesystem::path& next) override {
        // A task must be copyable; the lock travels in a shared holder.
        output_.worker_->async([&output = output_, id = id_, delegate = delegate_, sound = withSound_, file, next,
                                held = std::make_shared<FileDescriptor>(std::move(lock))] {
            output.partFinished(id, *delegate, sound, file, std::move(*held), next);
        });
    }

    // The movie reached the file sink whole (end-of-stream went through).
    [[nodiscard]] bool completed() const { return completed_; }
    // Waits until the branch completed or failed.
    bool waitForEnd(std::chrono::milliseconds timeout) { return ended_.waitFor(timeout); }

private:
    void post(void (*step)(GstMovieFileOutput&, std::uint64_t)) {
        output_.worker_->async([&output = output_, id = id_, step] { step(output, id); });
    }
    void signalEnd() { ended_.complete(); }

    GstMovieFileOutput& output_;
    const std::uint64_t id_;
    const std::shared_ptr<RecordingDelegate> delegate_;  // names the parts' files and hears of them
    const bool withSound_;
    std::atomic<bool> completed_{false};
    Completion ended_;
};

// One recording, from startRecording to its finish event. Worker only.
struct GstMovieFileOutput::Recording {
    std::uint64_t id = 0;
    std::filesystem::path file;
    std::shared_ptr<RecordingDelegate> delegate;
    int rotation = 0;
    bool withSound = false;
    SessionTap* session = nullptr;             // where the branch is attached; valid until the end
    std::unique_ptr<Events> events;            // outlives the branch that calls it
    std::unique_ptr<RecordingBranch> branch;
    RecordingState state = RecordingState::idle;
    // Why the recording ends early, when it does (decided before the branch completes).
    std::optional<std::pair<MovieError, std::string>> cause;

    void noteCause(MovieError code, const std::string& description) {
        if (!cause) cause = {code, description};
    }
};

// ---------------------------------------------------------------------------------------------

GstMovieFileOutput::GstMovieFileOutput(StorageReserve reserve, std::chrono::milliseconds finishStall,
                                       std::chrono::milliseconds firstPictureLimit)
    : reserve_(reserve),
      finishStall_(finishStall),
      firstPictureLimit_(firstPictureLimit),
      videoConnection_(std::make_shared<Connection>(true)),
      audioConnection_(std::make_shared<Connection>(false)),
      worker_(std::make_unique<ThreadSerialQueue>("velvane.movie-output")) {}

GstMovieFileOutput::~GstMovieFileOutput() {
    // The branch goes first, so that no streaming thread posts to the worker any more.
    worker_->sync([this] {
        if (recording_) detachBranch(*recording_);
        recording_.reset();
    });
    worker_.reset();
}

ConnectionRef GstMovieFileOutput::connection(MediaType type) const {
    if (session_ == nullptr || !session_->isRunning()) return nullptr;
    if (type == MediaType::audio) return session_->audioTee() ? audioConnection_ : nullptr;
    const auto stream = session_->videoStream();
    if (session_->videoTee() == nullptr || !stream) return nullptr;
    videoConnection_->setRotationSupported(stream->rotationSupported);
    return videoConnection_;
}

bool GstMovieFileOutput::isRecording() const {
    const RecordingState state = published_.load();
    return state == RecordingState::recording || state == RecordingState::finishing;
}

void GstMovieFileOutput::startRecording(const std::filesystem::path& file, std::shared_ptr<RecordingDelegate> delegate) {
    const std::uint64_t id = nextId_++;
    const int rotation = static_cast<int>(videoConnection_->videoRotationAngle());
    const auto stream = session_ ? session_->videoStream() : std::nullopt;
    if (session_ == nullptr || !session_->isRunning() || session_->videoTee() == nullptr || !stream) {
        worker_->async([file, delegate] {
            delegate->didFinishRecording(
                file, movieError(MovieError::notRunning, "The camera isn’t running, so the recording couldn’t start.", false));
        });
        return;
    }
    std::optional<std::chrono::nanoseconds> maxDuration;
    if (const std::int64_t limit = maxRecordedNanoseconds_.load(); limit > 0) maxDuration = std::chrono::nanoseconds(limit);
    std::optional<std::chrono::nanoseconds> partDuration;
    if (const std::int64_t part = partNanoseconds_.load(); part > 0) partDuration = std::chrono::nanoseconds(part);
    worker_->async([this, id, file, delegate, rotation, maxDuration, partDuration, session = session_,
                    format = formatOf(*stream, session_->audioTee() != nullptr)] {
        auto recording = std::make_unique<Recording>();
        recording->id = id;
        recording->file = file;
        recording->delegate = delegate;
        recording->rotation = rotation;
        recording->session = session;
        RecordingFormat turned = format;
        turned.rotation = rotation;
        turned.maxDuration = maxDuration;
        turned.partDuration = partDuration;
        begin(std::move(recording), turned);
    });
}

void GstMovieFileOutput::setMaxRecordedDuration(std::optional<std::chrono::nanoseconds> duration) {
    maxRecordedNanoseconds_ = duration && duration->count() > 0 ? duration->count() : 0;
}

void GstMovieFileOutput::setPartDuration(std::optional<std::chrono::nanoseconds> duration) {
    partNanoseconds_ = duration && duration->count() > 0 ? duration->count() : 0;
}

void GstMovieFileOutput::stopRecording() {
    // A session that no longer runs will not deliver the first picture a pending start waits for,
    // and the user learns why the recording stopped.
    const bool running = session_ != nullptr && session_->isRunning();
    std::optional<std::string> why = running || session_ == nullptr ? std::nullopt : session_->interruption();
    worker_->async([this, running, why = std::move(why)] { requestStop(running, why); });
}

void GstMovieFileOutput::sessionDidAddOutput(SessionTap& session) { session_ = &session; }

void GstMovieFileOutput::sessionDidRemoveOutput(SessionTap& session) {
    sessionWillStopRunning(session);
    session_ = nullptr;
}

void GstMovieFileOutput::sessionWillStopRunning(SessionTap& session) {
    // Blocks the capture queue until the movie is finished: the pipeline must not go to NULL under it.
    // stopForSession is bounded (kSessionStopGrace).
    const std::optional<std::string> why = session.interruption();
    worker_->sync([&] { stopForSession(why); });
}

// ---------------------------------------------------------------------------------------------
// The verdict on a finished file

namespace {

// How a file's recording ended, as the worker saw it.
struct FileEnd {
    bool part = false;       // one part of a recording in parts (the recording goes on)
    bool complete = false;   // end-of-stream went through the file sink
    bool picturesWritten = true;
    bool withSound = false;
    int rotation = 0;        // asked for; 0 is not checked
    std::optional<std::pair<MovieError, std::string>> cause;  // why it ended early, for the user
};

// However a recording or a part ended, what its fragments hold becomes one ordinary movie (synced to
// the disk there), and the whole file, every sample of it, is read back to tell whether it plays.
// Finishing can fail (a full disk): the fragments still play, and the next start finishes the file.
// The one place that turns what the file holds into the finish event's error (none: saved as asked).
OptionalError judgeFinishedFile(const std::filesystem::path& file, const FileEnd& end) {
    const auto unfinished = movie::finish(file);
    const auto contents = movie::inspect(file);
    const bool playable = contents && contents->playable();

    if (end.cause) return movieError(end.cause->first, end.cause->second, playable);
    if (playable && end.complete && unfinished) {
        const std::string what = end.part ? "A part of the recording couldn’t be finished (" : "The video couldn’t be finished (";
        return movieError(MovieError::writeFailed, what + unfinished->description + ").", true);
    }
    // Sound was asked for and the microphone gave none: the movie is fine, but silent.
    if (playable && end.withSound && contents->audioSamples == 0) {
        return movieError(MovieError::noSound, "The microphone delivered no sound, so the video has no sound.", true);
    }
    if (!playable || !end.complete) {
        // A file that ended cleanly but cannot be read back as a movie (moved or deleted meanwhile,
        // cut short) is not a success.
        if (end.part) return movieError(MovieError::writeFailed, "A part of the recording couldn’t be finished; the recording went on.", false);
        if (!end.picturesWritten) return movieError(MovieError::noPictures, "The recording ended before the camera delivered a picture.", false);
        return movieError(MovieError::writeFailed, "The video couldn’t be finished.", playable);
    }
    // The rotation went into the movie's first header on its way to the file, and finishing carries
    // it over; only its absence is reported here.
    if (end.rotation != 0 && contents->rotation != end.rotation) {
        return movieError(MovieError::orientation,
                          "The video was saved, but its orientation couldn’t be written (its header holds no such rotation).", true);
    }
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Worker

bool GstMovieFileOutput::step(RecordingEvent event) {
    const RecordingState from = recording_ ? recording_->state : RecordingState::idle;
    const std::optional<RecordingState> to = next(from, event);
    if (!to) {
        VELVANE_DEBUG("Movie output: %s refused while %s", name(event), name(from));
        return false;
    }
    VELVANE_DEBUG("Movie output: %s -> %s", name(from), name(*to));
    if (recording_) recording_->state = *to;
    published_ = *to;
    return true;
}

void GstMovieFileOutput::begin(std::unique_ptr<Recording> recording, RecordingFormat format) {
    if (recording_) {
        recording->delegate->didFinishRecording(
            recording->file, movieError(MovieError::busy, "A recording is already in progress.", false));
        return;
    }
    recording->events = std::make_unique<Events>(*this, recording->id, recording->delegate, format.audio);
    auto branch = RecordingBranch::create(format, recording->file, reserve_, *recording->events);
    if (!branch) {
        recording->delegate->didFinishRecording(recording->file, branch.error());
        return;
    }
    recording->branch = std::move(branch.value());
    recording->withSound = format.audio;
    if (auto error = recording->session->attachBranch(recording->branch->bin(), recording->branch->entrances())) {
        recording->branch.reset();
        recording->delegate->didFinishRecording(recording->file, std::move(error));
        return;
    }
    recording_ = std::move(recording);
    partLocks_.clear();
    step(RecordingEvent::start);
    worker_->asyncAfter(firstPictureLimit_, [this, id = recording_->id] { firstPictureOverdue(id); });
}

bool GstMovieFileOutput::current(std::uint64_t id) const { return recording_ && recording_->id == id; }

void GstMovieFileOutput::firstFrame(std::uint64_t id) {
    if (!current(id)) return;
    const bool stopAsked = recording_->state == RecordingState::stopPending;
    if (!step(RecordingEvent::firstPicture)) return;
    recording_->delegate->didStartRecording(recording_->file);
    if (stopAsked) finishBranch();
}

void GstMovieFileOutput::firstPictureOverdue(std::uint64_t id) {
    if (!current(id)) return;
    if (recording_->state != RecordingState::preparing && recording_->state != RecordingState::stopPending) return;
    recording_->noteCause(MovieError::noPictures, "The camera delivered no picture, so nothing was recorded.");
    conclude();
}

void GstMovieFileOutput::requestStop(bool sessionRunning, const std::optional<std::string>& why) {
    if (!recording_) return;
    if (why) recording_->noteCause(MovieError::sessionStopped, "Recording stopped because " + *why + ".");
    const RecordingState before = recording_->state;
    if (before == RecordingState::preparing && !sessionRunning) {
        // The camera stopped before the movie began: there is nothing to wait for.
        recording_->noteCause(MovieError::noPictures, "The camera stopped before the recording began.");
        conclude();
        return;
    }
    if (!step(RecordingEvent::stop)) return;
    // Before the first picture the stop waits for it: a movie needs one.
    if (recording_->state == RecordingState::finishing && before == RecordingState::recording) finishBranch();
}

void GstMovieFileOutput::finishBranch() {
    recording_->branch->finish();
    watchFinish(recording_->id, recording_->branch->progress());
}

void GstMovieFileOutput::watchFinish(std::uint64_t id, std::uint64_t progress) {
    worker_->asyncAfter(finishStall_, [this, id, progress] {
        if (!current(id)) return;  // finished meanwhile
        const std::uint64_t now = recording_->branch->progress();
        if (now != progress) {
            watchFinish(id, now);
            return;
        }
        recording_->noteCause(MovieError::writeFailed, "The recording couldn’t be finished: the video stopped being written.");
        conclude();
    });
}

void GstMovieFileOutput::lowOnSpace(std::uint64_t id) {
    if (!current(id)) return;
    recording_->noteCause(MovieError::diskFull, "Recording stopped because the device is almost out of storage.");
    if (recording_->state == RecordingState::recording && step(RecordingEvent::stop)) finishBranch();
}

void GstMovieFileOutput::measuredDelivery(std::uint64_t id, PictureDelivery delivery) {
    // Posted before anything that ends the recording, so it reaches the delegate before the finish.
    if (!current(id) || !recording_->delegate) return;
    recording_->delegate->didMeasureDelivery(recording_->file, delivery);
}

void GstMovieFileOutput::reachedMaxDuration(std::uint64_t id) {
    if (!current(id)) return;
    // The video has ended at the limit; the sound follows it, as on a stop.
    if (recording_->state == RecordingState::recording && step(RecordingEvent::stop)) finishBranch();
}

void GstMovieFileOutput::partFinished(std::uint64_t id, RecordingDelegate& delegate, bool withSound,
                                      const std::filesystem::path& file, FileDescriptor lock,
                                      const std::filesystem::path& next) {
    // The recording goes on in `next`; its finish event names the last part. A part that ended as
    // the recording was cut off (a session stopping waits for the end on this worker, so the news
    // of the part can come after) is still finished and delivered.
    if (current(id)) recording_->file = next;
    // A part is a whole movie on its own: finished like a recording's file, its lock kept until the
    // engine has given it its finished name (the few latest are held; parts last seconds at least).
    OptionalError result = judgeFinishedFile(file, FileEnd{.part = true, .complete = true, .picturesWritten = true, .withSound = withSound, .rotation = 0, .cause = std::nullopt});
    partLocks_.push_back(std::move(lock));
    while (partLocks_.size() > kPartLocksHeld) partLocks_.pop_front();
    delegate.didFinishPart(file, std::move(result));
}

void GstMovieFileOutput::branchCompleted(std::uint64_t id) {
    if (current(id)) conclude();
}

void GstMovieFileOutput::branchFailed(std::uint64_t id, const std::string& message) {
    if (!current(id)) return;
    recording_->noteCause(MovieError::writeFailed, "The video couldn’t be written (" + message + ").");
    conclude();
}

void GstMovieFileOutput::stopForSession(const std::optional<std::string>& why) {
    if (!recording_) return;
    recording_->noteCause(MovieError::sessionStopped, "Recording stopped because " + why.value_or("the camera stopped") + ".");
    const RecordingState state = recording_->state;
    if (state == RecordingState::recording) {
        step(RecordingEvent::stop);
        recording_->branch->finish();
    }
    // A movie under way gets a bounded time to finish; one that has not begun has nothing to save.
    if (state == RecordingState::recording || state == RecordingState::finishing) {
        recording_->events->waitForEnd(kSessionStopGrace);
    }
    conclude();
}

void GstMovieFileOutput::detachBranch(Recording& recording) {
    if (!recording.branch) return;
    recording.branch->shut();
    recording.session->detachBranch(recording.branch->bin());
}

void GstMovieFileOutput::conclude() {
    step(RecordingEvent::end);
    const std::unique_ptr<Recording> recording = std::move(recording_);
    detachBranch(*recording);  // the file is closed from here on

    const bool complete = recording->events->completed() && recording->branch->framesWritten() > 0;
    // The file stays locked until it has its finished name (the engine renames it after this event).
    fileLock_ = recording->branch->releaseLock();
    OptionalError result = judgeFinishedFile(recording->file, FileEnd{.part = false,
                                                                      .complete = complete,
                                                                      .picturesWritten = recording->branch->framesWritten() > 0,
                                                                      .withSound = recording->withSound,
                                                                      .rotation = recording->rotation,
                                                                      .cause = recording->cause});

    const auto delegate = recording->delegate;
    const auto file = recording->file;
    delegate->didFinishRecording(file, std::move(result));
}

}  // namespace velvane::platform::gst
