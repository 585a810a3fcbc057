/*
 * Simulates capture hardware in memory, with small real files for movies, and starts no thread or
 * timer. Calls from the code under test change plain state and raise counters; calls that break a
 * session rule are counted and otherwise ignored. A recording moves on when a deliver method is
 * called, which runs the delegate before it returns. The platform makes the devices, sessions and
 * outputs, keeps hold of them for inspection, and sends the tasks of every serial queue it makes
 * to one manual queue.
 */
#include "platform/sim/sim_platform.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

namespace velvane::platform::sim {

// Ranges and errors -------------------------------------------------------------------------------

FrameRateRange rateRange(std::int32_t minFps, std::int32_t maxFps) {
    // Durations are the reciprocals of the rates, so the two swap places: rates 2 to 30 give
    // durations from 1/30 to 1/2 second. Both rates must be above zero, as each becomes a
    // timescale.
    return FrameRateRange{static_cast<double>(minFps), static_cast<double>(maxFps), MediaTime{1, maxFps},
                          MediaTime{1, minFps}};
}

FrameRateRange fixedRange(MediaTime duration) {
    // A duration of 1001/30000 second gives about 29.97 frames per second. The value must not be
    // zero, since it is the divisor.
    const double rate = static_cast<double>(duration.timescale) / static_cast<double>(duration.value);
    return FrameRateRange{rate, rate, duration, duration};
}

Error simError(std::string description, std::int64_t code) {
    Error error;
    error.domain = kCaptureErrorDomain;
    error.code = code;
    error.description = std::move(description);
    return error;
}

Error recordingError(std::optional<UserInfoValue> successfullyFinished) {
    Error error = simError("The recording stopped unexpectedly.", -11818);
    // The key is absent unless a value is passed, so a missing entry can be told from one that
    // says the file did not finish.
    if (successfullyFinished) error.userInfo[kRecordingSuccessfullyFinishedKey] = *successfullyFinished;
    return error;
}

// SimDevice ---------------------------------------------------------------------------------------

SimDevice::SimDevice(std::string uniqueID, std::string name, CameraPosition position, MediaType type,
                     std::vector<FormatSpec> formats)
    : uniqueID_(std::move(uniqueID)), name_(std::move(name)), position_(position), type_(type) {
    for (FormatSpec& spec : formats) formats_.push_back(std::make_shared<const SimFormat>(std::move(spec)));
    // The first format is active from the start. A device made without formats, such as the
    // microphone, has none.
    if (!formats_.empty()) activeFormat_ = formats_.front();
}

std::vector<FormatRef> SimDevice::formats() const { return formats_; }

OptionalError SimDevice::lockForConfiguration() {
    // Counts attempts, refused ones too: three calls with one refused give lock 3 and failedLocks
    // 1. A refused call leaves locked_ as it was.
    ++counters_.lock;
    if (lockError_) {
        ++counters_.failedLocks;
        return lockError_;
    }
    locked_ = true;
    return std::nullopt;
}

void SimDevice::unlockForConfiguration() {
    ++counters_.unlock;
    // The lock is a flag and not a depth, so one unlock undoes several locks in a row.
    locked_ = false;
}

void SimDevice::noteChange() {
    // A change made without the lock is counted, yet the setters still apply it.
    if (!locked_) ++counters_.changesWhileUnlocked;
}

void SimDevice::setActiveFormat(FormatRef format) {
    ++counters_.setActiveFormat;
    noteChange();
    activeFormat_ = std::move(format);
}

void SimDevice::setActiveVideoMinFrameDuration(MediaTime duration) {
    ++counters_.setMinFrameDuration;
    noteChange();
    minDuration_ = duration;
}

void SimDevice::setActiveVideoMaxFrameDuration(MediaTime duration) {
    ++counters_.setMaxFrameDuration;
    noteChange();
    maxDuration_ = duration;
}

// Sets the three active values past the counters and the lock check, so what a test counts is not
// disturbed.
void SimDevice::resetActive(FormatRef format, MediaTime minDuration, MediaTime maxDuration) {
    activeFormat_ = std::move(format);
    minDuration_ = minDuration;
    maxDuration_ = maxDuration;
}

// SimConnection ------------------------------------------------------------------------------------

bool SimConnection::isVideoRotationAngleSupported(double degrees) const {
    // Zero works even where rotation is unsupported. The other angles must match exactly, so -90
    // or 450 is refused.
    if (degrees == 0) return true;
    return rotationSupported_ && (degrees == 90 || degrees == 180 || degrees == 270);
}

void SimConnection::setVideoRotationAngle(double degrees) {
    // Counts every call before the check; a refused angle also raises the second counter and
    // leaves the old angle in place.
    ++rotationSets_;
    if (!isVideoRotationAngleSupported(degrees)) {
        ++unsupportedRotationSets_;
        return;
    }
    angle_ = degrees;
}

// SimMovieFileOutput -------------------------------------------------------------------------------

ConnectionRef SimMovieFileOutput::connection(MediaType type) const {
    if (type != MediaType::video || !hasVideoConnection_) return nullptr;
    // addOutput() sets session_, so there is no connection before the output joins a session, nor
    // while that session lacks a video input.
    if (session_ == nullptr || !session_->hasVideoInput()) return nullptr;
    return videoConnection_;
}

namespace {

// A few bytes, mode 0600, as a real output would start writing the file.
void createMovie(const std::filesystem::path& file) {
    {
        // The inner block closes the stream, so the bytes are written out before the permissions
        // change. An existing file is emptied first.
        std::ofstream stream(file, std::ios::binary | std::ios::trunc);
        stream << "simulated movie\n";
    }
    std::error_code ignored;
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 ignored);
}

}  // namespace

void SimMovieFileOutput::startRecording(const std::filesystem::path& file,
                                        std::shared_ptr<RecordingDelegate> delegate) {
    ++startRecordingCalls_;
    createMovie(file);
    // The recording waits here, neither started nor asked to stop, until the deliver methods move
    // it on. Several can queue up, oldest first.
    recordings_.push_back(SimRecording{file, std::move(delegate), false, false});
}

bool SimMovieFileOutput::deliverPart(OptionalError error, std::uintmax_t bytes) {
    if (recordings_.empty()) return false;
    SimRecording& recording = recordings_.front();
    // Copied because recording.file is about to name the next part, while the delegate must still
    // be told of this one.
    const std::filesystem::path finished = recording.file;
    const std::shared_ptr<RecordingDelegate> delegate = recording.delegate;
    std::error_code ignored;
    // Gives the finished part the wanted size: the 16 bytes from createMovie() are cut off or
    // padded with zeros.
    std::filesystem::resize_file(finished, bytes, ignored);
    if (delegate) {
        // The next file exists before the delegate hears that this part is finished. The recording
        // stays in the queue and goes on under the new name.
        recording.file = delegate->fileForNextPart(finished);
        createMovie(recording.file);
        delegate->didFinishPart(finished, std::move(error));
    }
    return true;
}

void SimMovieFileOutput::stopRecording() {
    ++stopRecordingCalls_;
    reportsRecording_ = false;
    // Marks every queued recording, even one not yet started, but removes none: each stays until
    // deliverFinish() takes it out.
    for (SimRecording& recording : recordings_) recording.stopRequested = true;
}

bool SimMovieFileOutput::deliverStart() {
    // Picks the oldest recording not yet started. One already asked to stop still gets its start.
    const auto it = std::find_if(recordings_.begin(), recordings_.end(),
                                 [](const SimRecording& recording) { return !recording.started; });
    if (it == recordings_.end()) return false;
    it->started = true;
    reportsRecording_ = true;
    // Copies: the delegate may start or stop recordings (changing recordings_) while it runs.
    const std::shared_ptr<RecordingDelegate> delegate = it->delegate;
    const std::filesystem::path file = it->file;
    if (delegate) delegate->didStartRecording(file);
    return true;
}

bool SimMovieFileOutput::deliverFinish(OptionalError error) {
    if (recordings_.empty()) return false;
    // Taken out of the queue before the delegate is called, so a delegate that starts another
    // recording finds the finished one gone. Neither a start nor a stop is required first, which
    // lets a test end a recording early with an error.
    SimRecording recording = std::move(recordings_.front());
    recordings_.pop_front();
    reportsRecording_ = false;
    if (recording.delegate) recording.delegate->didFinishRecording(recording.file, std::move(error));
    return true;
}

bool SimMovieFileOutput::deliverRecordedTime(std::chrono::nanoseconds span) {
    const auto it = std::find_if(recordings_.begin(), recordings_.end(),
                                 [](const SimRecording& recording) { return recording.started; });
    if (it == recordings_.end() || session_ == nullptr) return false;
    std::uint64_t pictures = 0;
    for (const InputRef& input : session_->inputs()) {
        const auto* camera = input ? dynamic_cast<const SimDevice*>(input->device().get()) : nullptr;
        if (camera == nullptr || camera->mediaType() != MediaType::video) continue;
        // The shortest frame duration stands for the camera's rate. Without a usable one the count
        // stays at zero, and the delegate is told that.
        const MediaTime frame = camera->activeVideoMinFrameDuration();
        if (!frame.isValid() || frame.value <= 0) continue;
        const double seconds = std::chrono::duration<double>(span).count();
        // Two seconds at 1/30 second per frame with a share of 0.5 give 60 * 0.5 = 30 pictures.
        // This assigns and does not add, so with several cameras the last one counts.
        pictures = static_cast<std::uint64_t>(std::llround(seconds / frame.seconds() * camera->deliveredShare()));
    }
    const std::shared_ptr<RecordingDelegate> delegate = it->delegate;
    const std::filesystem::path file = it->file;
    if (delegate) delegate->didMeasureDelivery(file, PictureDelivery{pictures, span});
    return true;
}

// SimSession ---------------------------------------------------------------------------------------

void SimSession::beginConfiguration() {
    ++counters_.beginConfiguration;
    // Configurations nest: after two begins, it takes two commits to bring the depth back to zero.
    ++depth_;
}

void SimSession::commitConfiguration() {
    ++counters_.commitConfiguration;
    // A commit without a begin is counted and leaves the depth at zero, so it cannot upset the
    // next pair.
    if (depth_ == 0) {
        ++counters_.unmatchedCommits;
        return;
    }
    --depth_;
}

InputRef SimSession::inputFor(const CaptureDevice& device) const {
    for (const InputRef& input : inputs_) {
        // Compares device IDs and not pointers, so a second input made for the same device is
        // found as a duplicate.
        if (input->device() && input->device()->uniqueID() == device.uniqueID()) return input;
    }
    return nullptr;
}

bool SimSession::hasVideoInput() const {
    return std::any_of(inputs_.begin(), inputs_.end(), [](const InputRef& input) {
        return input->device() && input->device()->mediaType() == MediaType::video;
    });
}

bool SimSession::canAddInput(const DeviceInput& input) const {
    const DeviceRef device = input.device();
    // An input without a device and one whose device a test has refused are both turned down.
    if (!device || refusedDevices_.count(device->uniqueID()) != 0) return false;
    return inputFor(*device) == nullptr;
}

void SimSession::addInput(InputRef input) {
    ++counters_.addInput;
    if (!input || !canAddInput(*input)) {
        ++counters_.invalidCalls;
        return;
    }
    inputs_.push_back(std::move(input));
}

void SimSession::removeInput(const DeviceInput& input) {
    ++counters_.removeInput;
    const auto it = std::find_if(inputs_.begin(), inputs_.end(),
                                 [&](const InputRef& present) { return present.get() == &input; });
    if (it == inputs_.end()) {
        ++counters_.invalidCalls;
        return;
    }
    inputs_.erase(it);
}

bool SimSession::canAddOutput(const MovieFileOutput& output) const {
    if (refusesOutput_) return false;
    return std::none_of(outputs_.begin(), outputs_.end(),
                        [&](const OutputRef& present) { return present.get() == &output; });
}

void SimSession::addOutput(OutputRef output) {
    ++counters_.addOutput;
    if (!output || !canAddOutput(*output)) {
        ++counters_.invalidCalls;
        return;
    }
    // A plain back pointer, through which the output looks up the session's inputs for its
    // connection and its picture count.
    if (auto* sim = dynamic_cast<SimMovieFileOutput*>(output.get())) sim->session_ = this;
    outputs_.push_back(std::move(output));
}

void SimSession::startRunning() {
    ++counters_.startRunning;
    // Takes the preset result, so a test can have a start that leaves the session stopped without
    // any error.
    running_ = runsAfterStart_;
}

void SimSession::stopRunning() {
    ++counters_.stopRunning;
    running_ = false;
}

ObserverToken SimSession::addInterruptionObserver(std::function<void()> handler) {
    // Tokens count upwards, so a stale token does not remove a later observer.
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, std::move(handler));
    return token;
}

void SimSession::removeInterruptionObserver(ObserverToken token) { observers_.erase(token); }

void SimSession::interrupt() {
    // A copy: a handler may release the last owner of an observer, which then unregisters.
    const auto observers = observers_;
    for (const auto& [token, handler] : observers) {
        // Looks in the live map again, so an observer removed by an earlier handler in this round
        // is skipped. One added meanwhile waits for the next interruption.
        if (observers_.count(token) != 0 && handler) handler();
    }
}

ConnectionRef SimSession::previewConnection() const {
    return hasVideoInput() ? previewConnection_ : nullptr;
}

void SimSession::refuseDevice(const std::string& uniqueID, bool refuse) {
    if (refuse) {
        refusedDevices_.insert(uniqueID);
    } else {
        refusedDevices_.erase(uniqueID);
    }
}

// SimFileManager -----------------------------------------------------------------------------------

OptionalError SimFileManager::moveItem(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Noted before the outcome is known, so the list holds failed moves too. A preset error
    // returns before the disk is touched.
    moves_.emplace_back(from, to);
    if (moveError_) return moveError_;
    return local_.moveItem(from, to);
}

OptionalError SimFileManager::removeItem(const std::filesystem::path& path) {
    // Attempts are noted here as well, whether or not the removal succeeds.
    removals_.push_back(path);
    if (removeError_) return removeError_;
    return local_.removeItem(path);
}

// SimPlatform --------------------------------------------------------------------------------------

namespace {

// Hands the engine its "own" queue while every task lands on the platform's one manual queue, which
// outlives the engine: the engine may be destroyed by the last task it queued there.
class ForwardingSerialQueue final : public SerialQueue {
public:
    explicit ForwardingSerialQueue(ManualSerialQueue& target) : target_(target) {}
    void async(Task task) override { target_.async(std::move(task)); }
    // True while any task of the shared queue runs, even one queued through another forwarding
    // queue.
    [[nodiscard]] bool isCurrent() const override { return target_.isCurrent(); }

private:
    ManualSerialQueue& target_;
};

}  // namespace

SimPlatform::SimPlatform() = default;

SimPlatform::~SimPlatform() {
    // Pending recordings hold their delegate (an engine, which holds its output): let go of them
    // first so that such an engine is released rather than kept in a cycle.
    for (const auto& output : outputs_) {
        // Moved to a local first: releasing a delegate may destroy an engine, whose cleanup then
        // finds the output's own list no longer being cleared.
        auto pending = std::move(output->recordings_);
        pending.clear();
    }
}

std::shared_ptr<SimDevice> SimPlatform::addCamera(CameraPosition position, std::vector<FormatSpec> formats,
                                                  std::string name) {
    // Cameras and microphones share one running number, so a camera put back at the same position
    // gets a new ID and counts as another device.
    const std::string id = "sim-camera-" + std::to_string(nextDeviceNumber_++);
    if (name.empty()) name = position == CameraPosition::front ? "Front Camera" : "Back Camera";
    auto device = std::make_shared<SimDevice>(id, std::move(name), position, MediaType::video, std::move(formats));
    // Replaces the camera at this position for later lookups; inputs already in a session are left
    // alone.
    cameras_[position] = device;
    return device;
}

// Affects later lookups only. A session keeps the inputs it already has.
void SimPlatform::removeCamera(CameraPosition position) { cameras_.erase(position); }

std::shared_ptr<SimDevice> SimPlatform::camera(CameraPosition position) const {
    const auto it = cameras_.find(position);
    return it == cameras_.end() ? nullptr : it->second;
}

std::shared_ptr<SimDevice> SimPlatform::addMicrophone() {
    const std::string id = "sim-microphone-" + std::to_string(nextDeviceNumber_++);
    microphone_ = std::make_shared<SimDevice>(id, "Microphone", CameraPosition::unspecified, MediaType::audio,
                                              std::vector<FormatSpec>{});
    return microphone_;
}

void SimPlatform::removeMicrophone() { microphone_.reset(); }

// The newest session. With none made yet the index wraps round to a huge number, and at() throws
// instead of reading out of bounds.
SimSession& SimPlatform::session() const { return *sessions_.at(sessions_.size() - 1); }

SimMovieFileOutput& SimPlatform::movieOutput() const { return *outputs_.at(outputs_.size() - 1); }

DeviceRef SimPlatform::defaultVideoDevice(CameraPosition position) { return camera(position); }

Result<InputRef> SimPlatform::makeDeviceInput(DeviceRef device) {
    if (!device) return simError("No device.", -11814);
    // A device's preset error is returned before the counter below, which therefore counts
    // successful creations only.
    if (const auto* sim = dynamic_cast<const SimDevice*>(device.get()); sim && sim->inputCreationError()) {
        return *sim->inputCreationError();
    }
    ++deviceInputsCreated_;
    return InputRef(std::make_shared<SimDeviceInput>(std::move(device)));
}

SessionRef SimPlatform::makeSession() {
    // The platform keeps its own reference, so a test can still inspect the session after its user
    // has let it go.
    sessions_.push_back(std::make_shared<SimSession>());
    return sessions_.back();
}

OutputRef SimPlatform::makeMovieFileOutput() {
    outputs_.push_back(std::make_shared<SimMovieFileOutput>());
    return outputs_.back();
}

std::unique_ptr<SerialQueue> SimPlatform::makeSerialQueue(const std::string& label) {
    queueLabels_.push_back(label);
    // Queues with different labels still share one order of tasks, and a test drains them all
    // through captureQueue_.
    return std::make_unique<ForwardingSerialQueue>(captureQueue_);
}

}  // namespace velvane::platform::sim
