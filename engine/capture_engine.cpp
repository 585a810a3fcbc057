#include "engine/capture_engine.h"

#include "recordings/clip_cache.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/completion.h"
#include "platform/posix/file_manager.h"
#include "recordings/clip_store.h"

namespace velvane::engine {
namespace {

constexpr double kRecordingRotationDegrees = 90;

// When the output could not create the in-progress file, the message names the clip that could not
// be made, not the internal name it would have had while being written.
void nameTheClip(platform::Error& error, const std::filesystem::path& file) {
    if (error.domain != platform::kFileErrorDomain) return;
    const auto created = error.userInfo.find(platform::kCreatedFileKey);
    const auto reason = error.userInfo.find(platform::kFileReasonKey);
    if (created == error.userInfo.end() || reason == error.userInfo.end()) return;
    const auto* createdPath = std::get_if<std::string>(&created->second);
    const auto* reasonText = std::get_if<std::string>(&reason->second);
    if (createdPath == nullptr || reasonText == nullptr || *createdPath != file.string()) return;
    error.description =
        "The recording “" + recordings::finishedURL(file).string() + "” couldn’t be created: " + *reasonText + ".";
}

const char* describe(CameraPosition position) {
    switch (position) {
    case CameraPosition::back: return "back";
    case CameraPosition::front: return "front";
    case CameraPosition::unspecified: break;
    }
    return "unspecified";
}

std::string describe(const OptionalError& error) { return error ? "error: " + error->localizedDescription() : "ok"; }

}  // namespace

// Construction and teardown -------------------------------------------------------------------

std::shared_ptr<CaptureEngine> CaptureEngine::create(platform::CapturePlatform& platform,
                                                     platform::MainQueue& mainQueue, Trace trace) {
    // The constructor is private so that an engine only ever exists inside a shared_ptr: queued work
    // keeps it alive with shared_from_this(), and the interruption handler needs a weak reference,
    // which cannot be made before construction has finished.
    std::shared_ptr<CaptureEngine> engine(new CaptureEngine(platform, mainQueue, std::move(trace)));
    engine->registerInterruptionObserver();
    return engine;
}

CaptureEngine::CaptureEngine(platform::CapturePlatform& platform, platform::MainQueue& mainQueue, Trace trace)
    : platform_(platform),
      mainQueue_(mainQueue),
      trace_(std::move(trace)),
      session_(platform.makeSession()),
      queue_(platform.makeSerialQueue(std::string(kApplicationIdentifier) + ".capture")),
      output_(platform.makeMovieFileOutput()) {}

CaptureEngine::~CaptureEngine() {
    // The session is deliberately left as it is; only the registration goes.
    if (interruptionObserver_) session_->removeInterruptionObserver(*interruptionObserver_);
}

void CaptureEngine::trace(const std::string& line) const {
    if (trace_) trace_(line);
}

void CaptureEngine::registerInterruptionObserver() {
    // Held weakly: the notification centre must not keep the engine alive. The handler runs on the
    // posting thread and only queues a stop; it ignores why the session was interrupted.
    std::weak_ptr<CaptureEngine> weak = weak_from_this();
    interruptionObserver_ = session_->addInterruptionObserver([weak] {
        if (const auto engine = weak.lock()) {
            engine->trace("session interrupted");
            engine->queue_->async([engine] { engine->interruptedOnQueue(); });
        }
    });
}

void CaptureEngine::interruptedOnQueue() {
    const bool recording = pendingURL_.has_value();
    stopOnQueue(false);
    // A recording's owner hears of it through onFinished; a lost preview would otherwise go unseen.
    if (recording || session_->isRunning()) return;
    trace("preview lost");
    mainQueue_.async([self = shared_from_this()] {
        if (self->onPreviewLost) self->onPreviewLost();
    });
}

// Operations: each queues its work and returns at once -----------------------------------------

void CaptureEngine::selectCamera(CameraPosition position, SelectCompletion completion) {
    queue_->async([self = shared_from_this(), position, completion = std::move(completion)]() mutable {
        auto result = self->selectCameraOnQueue(position);
        self->trace(std::string("selectCamera ") + describe(position) + ": " +
                    (result ? std::to_string(result.value().size()) + " modes" : describe(OptionalError(result.error()))));
        self->mainQueue_.async([completion = std::move(completion), result = std::move(result)]() mutable {
            if (completion) completion(std::move(result));
        });
    });
}

void CaptureEngine::preview(VideoMode mode, ErrorCompletion completion) {
    queue_->async([self = shared_from_this(), mode, completion = std::move(completion)]() mutable {
        auto error = self->previewOnQueue(mode);
        self->trace("preview " + mode.text() + ": " + describe(error));
        self->mainQueue_.async([completion = std::move(completion), error = std::move(error)]() mutable {
            if (completion) completion(std::move(error));
        });
    });
}

void CaptureEngine::start(VideoMode mode, bool sound, LongRecording longRecording,
                          std::optional<std::chrono::nanoseconds> maxLength) {
    queue_->async([self = shared_from_this(), mode, sound, longRecording, maxLength] {
        self->startOnQueue(mode, sound, longRecording, maxLength);
    });
}

void CaptureEngine::stop(bool suspend) {
    queue_->async([self = shared_from_this(), suspend] { self->stopOnQueue(suspend); });
}

bool CaptureEngine::drain(std::chrono::milliseconds bound) {
    if (queue_->isCurrent()) return false;
    auto drained = std::make_shared<platform::Completion>();
    queue_->async([drained] { drained->complete(); });
    return drained->waitFor(bound);
}

Result<std::filesystem::path> CaptureEngine::clipFolder() {
    return recordings::clipFolder(recordings::documentsDirectory());
}

std::vector<recordings::Clip> CaptureEngine::clips() {
    return recordings::clips(recordings::documentsDirectory());
}

recordings::Recovery CaptureEngine::recoverRecordings() {
    return recordings::recoverInterrupted(recordings::documentsDirectory());
}

recordings::RecoveredClips CaptureEngine::recoverAndListClips() {
    return recordings::recoverAndListClips(recordings::documentsDirectory());
}

void CaptureEngine::recoverRecordings(std::function<void(recordings::Recovery)> completion) {
    queue_->async([self = shared_from_this(), completion = std::move(completion)]() mutable {
        const recordings::Recovery recovery = recoverRecordings();
        self->trace("recovery: " + std::to_string(recovery.recovered) + " recovered, " +
                    std::to_string(recovery.removed) + " removed, " + std::to_string(recovery.finished) + " finished");
        self->mainQueue_.async([completion = std::move(completion), recovery] {
            if (completion) completion(recovery);
        });
    });
}

// Camera selection and configuration (capture queue) -------------------------------------------

Result<std::vector<VideoMode>> CaptureEngine::selectCameraOnQueue(CameraPosition position) {
    const platform::DeviceRef device = platform_.defaultVideoDevice(position);
    if (!device) return makeError(CaptureError::unavailable);

    Result<platform::InputRef> input = platform_.makeDeviceInput(device);
    if (!input) return input.error();

    ModeCatalogue catalogue = availableModes(*device);
    if (catalogue.empty()) return makeError(CaptureError::unavailable);

    if (auto error = configureCamera(std::move(input).value())) return *std::move(error);

    formats_ = std::move(catalogue);
    std::vector<VideoMode> modes;
    modes.reserve(formats_.size());
    for (const auto& entry : formats_) modes.push_back(entry.first);
    sortModes(modes);
    return modes;
}

OptionalError CaptureEngine::configureCamera(platform::InputRef input) {
    platform::CaptureSession& session = *session_;
    // Puts the previous camera back after a refused change, when the session takes it again.
    const auto restoreOldCamera = [&] {
        if (camera_ && session.canAddInput(*camera_)) session.addInput(camera_);
    };

    session.beginConfiguration();
    OptionalError error;
    if (camera_) session.removeInput(*camera_);

    if (!session.canAddInput(*input)) {
        restoreOldCamera();
        error = makeError(CaptureError::unavailable);
    } else {
        session.addInput(input);
        const auto outputs = session.outputs();
        const bool attached = std::find(outputs.begin(), outputs.end(), output_) != outputs.end();
        if (!attached && !session.canAddOutput(*output_)) {
            session.removeInput(*input);
            restoreOldCamera();
            error = makeError(CaptureError::unavailable);
        } else {
            if (!attached) session.addOutput(output_);
            camera_ = std::move(input);
            appliedMode_.reset();
        }
    }
    session.commitConfiguration();
    return error;
}

OptionalError CaptureEngine::apply(VideoMode mode) {
    const platform::DeviceRef device = camera_ ? camera_->device() : nullptr;
    if (!device) return makeError(CaptureError::unavailable);

    const auto entry = formats_.find(mode);
    if (entry == formats_.end()) return makeError(CaptureError::unavailable);
    const platform::FormatRef& format = entry->second;

    // Catalogue modes always have fps >= 1, so this is a valid time.
    const platform::MediaTime frameDuration{1, mode.fps};

    if (appliedMode_ == mode && device->activeFormat() == format &&
        device->activeVideoMinFrameDuration() == frameDuration &&
        device->activeVideoMaxFrameDuration() == frameDuration) {
        return std::nullopt;
    }

    session_->beginConfiguration();
    if (auto error = device->lockForConfiguration()) {
        session_->commitConfiguration();
        return error;
    }
    device->setActiveFormat(format);
    // Equal minimum and maximum durations fix the frame rate.
    device->setActiveVideoMinFrameDuration(frameDuration);
    device->setActiveVideoMaxFrameDuration(frameDuration);
    appliedMode_ = mode;
    device->unlockForConfiguration();
    session_->commitConfiguration();
    return std::nullopt;
}

OptionalError CaptureEngine::previewOnQueue(VideoMode mode) {
    if (auto error = apply(mode)) return error;
    shouldSuspend_ = false;
    if (!session_->isRunning()) session_->startRunning();
    if (session_->isRunning() && output_->connection(platform::MediaType::video)) return std::nullopt;
    return makeError(CaptureError::unavailable);
}

// Recording (capture queue) --------------------------------------------------------------------

OptionalError CaptureEngine::configureAudio(bool sound) {
    if ((microphone_ != nullptr) == sound) return std::nullopt;

    session_->beginConfiguration();
    OptionalError error;
    if (microphone_) {
        session_->removeInput(*microphone_);
        microphone_.reset();
    }
    if (sound) {
        if (const platform::DeviceRef device = platform_.defaultAudioDevice(); !device) {
            error = makeError(CaptureError::microphone);
        } else if (Result<platform::InputRef> input = platform_.makeDeviceInput(device); !input) {
            error = input.error();
        } else if (!session_->canAddInput(*input.value())) {
            error = makeError(CaptureError::microphone);
        } else {
            microphone_ = std::move(input).value();
            session_->addInput(microphone_);
        }
    }
    session_->commitConfiguration();
    return error;
}

void CaptureEngine::startOnQueue(VideoMode mode, bool sound, LongRecording longRecording,
                                 std::optional<std::chrono::nanoseconds> maxLength) {
    // A cap needs parts to delete.
    if (!longRecording.partLength) longRecording.keepBytes.reset();
    const std::string what = "start " + mode.text() + (sound ? " with sound" : " silent") +
                             (longRecording.partLength ? " in parts of " + std::to_string(longRecording.partLength->count()) + " s" : "") +
                             (longRecording.keepBytes ? ", keeping " + std::to_string(*longRecording.keepBytes) + " bytes" : "");
    // One recording at a time; a second start is not an error, it simply has no effect.
    if (pendingURL_) return trace(what + ": ignored, a recording is pending");

    // Whatever the steps before a failure changed (microphone, mode, running session) stays.
    const auto fail = [&](OptionalError error) {
        trace(what + ": " + describe(error));
        RecordingOutcome failed;
        failed.error = std::move(error);
        deliverFinished(std::move(failed));
    };
    if (auto error = configureAudio(sound)) return fail(std::move(error));
    if (auto error = apply(mode)) return fail(std::move(error));
    if (!session_->isRunning()) session_->startRunning();

    const platform::ConnectionRef connection = output_->connection(platform::MediaType::video);
    if (!session_->isRunning() || !connection || !connection->isEnabled()) {
        return fail(makeError(CaptureError::unavailable));
    }
    if (connection->isVideoRotationAngleSupported(kRecordingRotationDegrees)) {
        connection->setVideoRotationAngle(kRecordingRotationDegrees);
    }

    Result<std::filesystem::path> folder = clipFolder();
    if (!folder) return fail(folder.error());

    // The parts of one recording share its identifier in their names.
    std::filesystem::path file = longRecording.partLength ? recordings::firstPartURL(folder.value())
                                                          : recordings::inProgressURL(folder.value());
    shouldStop_ = false;
    pendingURL_ = file;
    longRecording_ = longRecording;
    keptParts_.clear();
    outcome_ = {};
    recordingFps_ = mode.fps;
    delivered_ = {};
    trace(what + ": writing " + file.filename().string());
    output_->setPartDuration(longRecording.partLength ? std::optional<std::chrono::nanoseconds>(*longRecording.partLength)
                                                      : std::nullopt);
    output_->setMaxRecordedDuration(maxLength);
    output_->startRecording(file, shared_from_this());
}

void CaptureEngine::stopOnQueue(bool suspend) {
    trace(std::string("stop") + (suspend ? " suspending" : "") + (pendingURL_ ? ": a recording is pending" : ": nothing pending") +
          (output_->isRecording() ? ", the output records" : ""));
    shouldStop_ = pendingURL_.has_value();
    if (suspend) shouldSuspend_ = true;
    if (output_->isRecording()) output_->stopRecording();
    // With a recording pending, the finish event stops the session once the file is complete.
    if (suspend && !pendingURL_ && session_->isRunning()) session_->stopRunning();
}

void CaptureEngine::didStartRecording(const std::filesystem::path&) {
    queue_->async([self = shared_from_this()] { self->recordingStarted(); });
}

void CaptureEngine::recordingStarted() {
    // A stop may have been queued between the request to record and this confirmation; it could not
    // stop an output that was not yet recording, so it is carried out now.
    if (shouldStop_) {
        trace("recording started after a stop: stopping it");
        output_->stopRecording();
        return;
    }
    trace("recording started");
    deliverStarted();
}

void CaptureEngine::didFinishRecording(const std::filesystem::path& file, OptionalError error) {
    queue_->async([self = shared_from_this(), file, error = std::move(error)]() mutable {
        self->finishRecording(file, std::move(error));
    });
}

std::filesystem::path CaptureEngine::fileForNextPart(const std::filesystem::path& previous) {
    // Any thread: the next part's name in the same folder, nothing else.
    return recordings::nextPartURL(previous);
}

void CaptureEngine::didMeasureDelivery(const std::filesystem::path&, platform::PictureDelivery delivery) {
    queue_->async([self = shared_from_this(), delivery] {
        // Only the pending recording's: a measure that comes after its finish belongs to no one.
        if (!self->pendingURL_) return;
        self->delivered_.pictures += delivery.pictures;
        self->delivered_.span += delivery.span;
    });
}

std::optional<SlowDelivery> judgeDelivery(const platform::PictureDelivery& delivered, std::int32_t asked) {
    if (asked <= 0 || delivered.span < kSlowDeliveryJudgedAfter) return std::nullopt;
    const double seconds = std::chrono::duration<double>(delivered.span).count();
    const double rate = static_cast<double>(delivered.pictures) / seconds;
    if (rate >= kSlowDeliveryShare * asked) return std::nullopt;
    return SlowDelivery{rate, asked};
}

void CaptureEngine::didFinishPart(const std::filesystem::path& file, OptionalError error) {
    queue_->async([self = shared_from_this(), file, error = std::move(error)]() mutable {
        self->finishPart(file, std::move(error));
    });
}

std::pair<bool, OptionalError> CaptureEngine::keepOrRemove(const std::filesystem::path& file, OptionalError error) {
    // The in-progress file is ours alone; a person knows the recording by its clip's name.
    if (error) nameTheClip(*error, file);

    // A file is kept when the output reports no error, or declares it complete despite one.
    const bool saved = !error || error->recordingSuccessfullyFinished();
    platform::FileManager& files = platform_.fileManager();
    if (!saved) {
        // A file that cannot be removed is left behind under its in-progress name, which the
        // recordings list never shows; the recording's own error is what the user needs to see.
        (void)files.removeItem(file);
        return {false, std::move(error)};
    }
    if (auto moveError = files.moveItem(file, recordings::finishedURL(file))) return {false, std::move(moveError)};
    return {true, std::move(error)};
}

int CaptureEngine::keepPart(const std::filesystem::path& clip) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(clip, ec);
    keptParts_.push_back({clip, ec ? 0 : static_cast<std::uint64_t>(size)});
    if (!longRecording_.keepBytes) return 0;
    std::uint64_t total = 0;
    for (const KeptPart& part : keptParts_) total += part.bytes;
    int removed = 0;
    // The newest part always stays: a cap smaller than one part must not leave nothing at all.
    while (total > *longRecording_.keepBytes && keptParts_.size() > 1) {
        const KeptPart oldest = keptParts_.front();
        keptParts_.erase(keptParts_.begin());
        total -= oldest.bytes;
        const auto cacheKey = recordings::clipCacheKey(oldest.clip);
        if (auto error = platform_.fileManager().removeItem(oldest.clip)) {
            trace("storage cap: " + oldest.clip.filename().string() + " could not be deleted: " + describe(error));
            continue;
        }
        // What the recordings list remembered of the part goes with it.
        if (cacheKey) recordings::forgetCachedClip(recordings::clipCacheFolder(), *cacheKey);
        ++removed;
        std::erase(outcome_.clips, oldest.clip);
        trace("storage cap: deleted " + oldest.clip.filename().string());
    }
    return removed;
}

void CaptureEngine::finishPart(const std::filesystem::path& file, OptionalError error) {
    auto [saved, result] = keepOrRemove(file, std::move(error));
    if (!pendingURL_ || !longRecording_.partLength) {
        // A part whose news came after its recording had ended (cut off as the camera stopped): it
        // is a clip all the same, but the recording's account is closed.
        trace("late part finished: " + std::string(saved ? "kept, " : "discarded, ") + describe(result));
        return;
    }
    if (saved) outcome_.clips.push_back(recordings::finishedURL(file));
    if (!saved) ++outcome_.lostParts;
    const int removed = saved ? keepPart(recordings::finishedURL(file)) : 0;
    outcome_.removedParts += removed;
    trace("part finished: " + std::string(saved ? "kept, " : "discarded, ") + describe(result) +
          (removed > 0 ? ", " + std::to_string(removed) + " older deleted" : ""));
    deliverPartFinished(PartOutcome{std::move(result), saved, removed});
}

void CaptureEngine::finishRecording(const std::filesystem::path& file, OptionalError error) {
    pendingURL_.reset();
    shouldStop_ = false;
    // shouldSuspend stays set: only preview clears it.
    if (shouldSuspend_ && session_->isRunning()) session_->stopRunning();

    auto [saved, result] = keepOrRemove(file, std::move(error));
    trace("recording finished: " + std::string(saved ? "kept, " : "discarded, ") + describe(result));
    if (saved) outcome_.clips.push_back(recordings::finishedURL(file));
    if (longRecording_.partLength) {
        if (!saved) ++outcome_.lostParts;
        const int removed = saved ? keepPart(recordings::finishedURL(file)) : 0;
        outcome_.removedParts += removed;
        deliverPartFinished(PartOutcome{result, saved, removed});
        longRecording_ = {};
        keptParts_.clear();
    }
    RecordingOutcome outcome = std::exchange(outcome_, {});
    outcome.error = std::move(result);
    outcome.slowDelivery = judgeDelivery(std::exchange(delivered_, {}), recordingFps_);
    if (outcome.slowDelivery) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f", outcome.slowDelivery->delivered);
        trace(std::string("the camera delivered ") + rate + " pictures a second of " + std::to_string(recordingFps_));
    }
    deliverFinished(std::move(outcome));
}

void CaptureEngine::deliverPartFinished(PartOutcome outcome) {
    mainQueue_.async([self = shared_from_this(), outcome = std::move(outcome)]() mutable {
        const auto callback = self->onPartFinished;
        if (callback) callback(std::move(outcome));
    });
}

void CaptureEngine::deliverStarted() {
    mainQueue_.async([self = shared_from_this()] {
        // A copy: the callback may replace itself while running.
        const auto callback = self->onStarted;
        if (callback) callback();
    });
}

void CaptureEngine::deliverFinished(RecordingOutcome outcome) {
    mainQueue_.async([self = shared_from_this(), outcome = std::move(outcome)]() mutable {
        const auto callback = self->onFinished;
        if (callback) callback(std::move(outcome));
    });
}

}  // namespace velvane::engine
