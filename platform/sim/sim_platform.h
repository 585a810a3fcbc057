#pragma once

// SimPlatform: a capture platform held entirely in memory, for tests. The test decides every
// answer the engine gets, and every event arrives only when the test says so.
//
// What a test decides:
//   devices      addCamera(position, formats) / removeCamera; addMicrophone / removeMicrophone
//   formats      FormatSpec: size, frame-rate ranges (rates and exact durations), binned, movie output
//   faults       SimDevice::failInputCreation, SimDevice::failLocking,
//                SimSession::refuseDevice (input of that device refused: camera or microphone),
//                SimSession::setRefusesOutput, SimSession::setRunsAfterStart,
//                SimMovieFileOutput::setHasVideoConnection, videoConnection().setEnabled /
//                setRotationSupported, SimFileManager::failMoves / failRemoves
//   events       SimSession::interrupt(); SimMovieFileOutput::deliverStart() / deliverFinish(error)
//
// What a test can read afterwards: SimDevice::counters() (lock, unlock, format and duration sets),
// SimSession::counters() (begin/commit, start/stop running, inputs, outputs, invalid calls),
// SimMovieFileOutput's recordings and start/stop calls, SimFileManager's moves and removals, and the
// labels of the serial queues created.
//
// Threading: none. Everything runs on the test's thread. The capture queue is a ManualSerialQueue
// (captureQueue()) that the test drains with sim::drain(platform.captureQueue(), mainQueue).
//
// Lifetimes: the platform keeps every device, session and output it made until it is destroyed, so
// the test can inspect them after the engine is gone and so that an event that releases the engine
// never destroys the object delivering it. A SimPlatform must outlive every engine built on it.
//
// Typical use:
//   sim::SimPlatform platform;
//   auto camera = platform.addCamera(CameraPosition::back, {sim::FormatSpec{1920, 1080, {sim::rateRange(1, 30)}}});
//   sim::ManualMainQueue main;
//   auto engine = engine::CaptureEngine::create(platform, main);
//   engine->selectCamera(CameraPosition::back, [&](auto result) { ... });
//   sim::drain(platform.captureQueue(), main);
//   EXPECT_EQ(camera->counters().setActiveFormat, 0);

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture.h"
#include "platform/posix/file_manager.h"
#include "platform/sim/manual_queue.h"

namespace velvane::platform::sim {

// Frame-rate ranges -------------------------------------------------------------------------------

// Whole rates minFps...maxFps (both >= 1): durations 1/maxFps ... 1/minFps.
[[nodiscard]] FrameRateRange rateRange(std::int32_t minFps, std::int32_t maxFps);
// One fixed rate given by its exact duration, e.g. {1001, 30000} for 29.97 frames per second.
[[nodiscard]] FrameRateRange fixedRange(MediaTime duration);
// Anything else (non-integral, inconsistent or hostile values): FrameRateRange{min, max, minDuration, maxDuration}.

// Formats ------------------------------------------------------------------------------------------

struct FormatSpec {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<FrameRateRange> ranges;
    bool binned = false;
    bool movieOutputSupported = true;
};

class SimFormat final : public CaptureFormat {
public:
    explicit SimFormat(FormatSpec spec) : spec_(std::move(spec)) {}
    [[nodiscard]] Dimensions dimensions() const override { return {spec_.width, spec_.height}; }
    [[nodiscard]] std::vector<FrameRateRange> videoSupportedFrameRateRanges() const override { return spec_.ranges; }
    [[nodiscard]] bool isVideoBinned() const override { return spec_.binned; }
    [[nodiscard]] bool supportsMovieFileOutput() const override { return spec_.movieOutputSupported; }
    [[nodiscard]] const FormatSpec& spec() const { return spec_; }

private:
    FormatSpec spec_;
};

// Devices -----------------------------------------------------------------------------------------

// What was done to a device's settings, counted from its creation (or the last resetCounters()).
struct DeviceCounters {
    int lock = 0;               // lockForConfiguration calls, failed ones included
    int failedLocks = 0;
    int unlock = 0;
    int setActiveFormat = 0;
    int setMinFrameDuration = 0;
    int setMaxFrameDuration = 0;
    int changesWhileUnlocked = 0;  // setter calls without holding the lock: always a fault

    // Any setting written at all.
    [[nodiscard]] int changes() const { return setActiveFormat + setMinFrameDuration + setMaxFrameDuration; }
    // Nothing touched: no lock taken and no setting written.
    [[nodiscard]] bool untouched() const { return lock == 0 && unlock == 0 && changes() == 0; }
};

class SimDevice final : public CaptureDevice {
public:
    // The active format starts as the first format (if any) with both durations 1/30 s.
    SimDevice(std::string uniqueID, std::string name, CameraPosition position, MediaType type,
              std::vector<FormatSpec> formats);

    [[nodiscard]] std::string uniqueID() const override { return uniqueID_; }
    [[nodiscard]] std::string localizedName() const override { return name_; }
    [[nodiscard]] CameraPosition position() const override { return position_; }
    [[nodiscard]] MediaType mediaType() const override { return type_; }
    [[nodiscard]] std::vector<FormatRef> formats() const override;

    OptionalError lockForConfiguration() override;
    void unlockForConfiguration() override;
    [[nodiscard]] FormatRef activeFormat() const override { return activeFormat_; }
    void setActiveFormat(FormatRef format) override;
    [[nodiscard]] MediaTime activeVideoMinFrameDuration() const override { return minDuration_; }
    void setActiveVideoMinFrameDuration(MediaTime duration) override;
    [[nodiscard]] MediaTime activeVideoMaxFrameDuration() const override { return maxDuration_; }
    void setActiveVideoMaxFrameDuration(MediaTime duration) override;

    // Test controls.
    // The format object at an index of formats() (the same object the catalogue maps modes to).
    [[nodiscard]] FormatRef format(std::size_t index) const { return formats_.at(index); }
    // lockForConfiguration fails with this error while set.
    void failLocking(OptionalError error) { lockError_ = std::move(error); }
    // SimPlatform::makeDeviceInput fails with this error while set.
    void failInputCreation(OptionalError error) { inputError_ = std::move(error); }
    [[nodiscard]] const OptionalError& inputCreationError() const { return inputError_; }
    // Changes the active settings as the device itself would (not counted).
    void resetActive(FormatRef format, MediaTime minDuration, MediaTime maxDuration);
    // A camera slower than its settings: it delivers this share of the pictures its active minimum
    // frame duration asks for (1, the default: all of them).
    void setDeliveredShare(double share) { deliveredShare_ = share; }
    [[nodiscard]] double deliveredShare() const { return deliveredShare_; }

    [[nodiscard]] const DeviceCounters& counters() const { return counters_; }
    void resetCounters() { counters_ = {}; }
    [[nodiscard]] bool isLocked() const { return locked_; }

private:
    void noteChange();

    std::string uniqueID_;
    std::string name_;
    CameraPosition position_;
    MediaType type_;
    std::vector<FormatRef> formats_;
    FormatRef activeFormat_;
    MediaTime minDuration_{1, 30};
    MediaTime maxDuration_{1, 30};
    double deliveredShare_ = 1;
    OptionalError lockError_;
    OptionalError inputError_;
    bool locked_ = false;
    DeviceCounters counters_;
};

class SimDeviceInput final : public DeviceInput {
public:
    explicit SimDeviceInput(DeviceRef device) : device_(std::move(device)) {}
    [[nodiscard]] DeviceRef device() const override { return device_; }

private:
    DeviceRef device_;
};

// Connections ---------------------------------------------------------------------------------------

class SimConnection final : public CaptureConnection {
public:
    [[nodiscard]] bool isEnabled() const override { return enabled_; }
    // 0 is always supported; 90, 180 and 270 only while rotation is supported (the default).
    [[nodiscard]] bool isVideoRotationAngleSupported(double degrees) const override;
    [[nodiscard]] double videoRotationAngle() const override { return angle_; }
    // An unsupported angle is not taken; it is counted in unsupportedRotationSets().
    void setVideoRotationAngle(double degrees) override;

    // Test controls.
    void setEnabled(bool enabled) { enabled_ = enabled; }
    void setRotationSupported(bool supported) { rotationSupported_ = supported; }
    [[nodiscard]] int rotationSets() const { return rotationSets_; }
    [[nodiscard]] int unsupportedRotationSets() const { return unsupportedRotationSets_; }

private:
    bool enabled_ = true;
    bool rotationSupported_ = true;
    double angle_ = 0;
    int rotationSets_ = 0;
    int unsupportedRotationSets_ = 0;
};

// Movie output --------------------------------------------------------------------------------------

class SimSession;

// One recording the output was asked to make and whose finish event has not been delivered yet.
struct SimRecording {
    std::filesystem::path file;
    std::shared_ptr<RecordingDelegate> delegate;
    bool started = false;        // the start event was delivered
    bool stopRequested = false;  // stopRecording was called while it was pending
};

class SimMovieFileOutput final : public MovieFileOutput {
public:
    // The video connection exists while this output and a video input are in the same session
    // (running or not) and setHasVideoConnection has not turned it off.
    [[nodiscard]] ConnectionRef connection(MediaType type) const override;
    // By default: true from the start event until stopRecording or the finish event.
    [[nodiscard]] bool isRecording() const override { return reportsRecording_; }
    // Creates the file on disk at once (a few bytes, mode 0600), as a real output would start
    // writing it, and keeps the recording pending until the test delivers its events.
    void startRecording(const std::filesystem::path& file, std::shared_ptr<RecordingDelegate> delegate) override;
    // Counts the call and stops reporting isRecording. The finish event still comes only from the test.
    void stopRecording() override;
    void setPartDuration(std::optional<std::chrono::nanoseconds> duration) override { partDuration_ = duration; }
    // Only kept: the test ends a recording when it wants, whatever its limit.
    void setMaxRecordedDuration(std::optional<std::chrono::nanoseconds> duration) override { maxRecordedDuration_ = duration; }

    // Test controls.
    void setHasVideoConnection(bool has) { hasVideoConnection_ = has; }
    // The connection object returned by connection(video) when it exists.
    [[nodiscard]] SimConnection& videoConnection() { return *videoConnection_; }
    // Overrides what isRecording() reports, until the next start event, stop or finish.
    void setReportsRecording(bool recording) { reportsRecording_ = recording; }
    // Start event for the oldest pending recording not yet started. False when there is none.
    bool deliverStart();
    // Finish event for the oldest pending recording, with the error given. False when there is none.
    // The recording leaves recordings() before the delegate is called.
    bool deliverFinish(OptionalError error = std::nullopt);
    // For the oldest pending recording: the part it writes ends (its file gets `bytes` bytes) with
    // the error given, and the recording goes on in a new file, named and created as the next part's.
    // False when there is none.
    bool deliverPart(OptionalError error = std::nullopt, std::uintmax_t bytes = 16);
    // For the oldest started recording: `span` of it was recorded, and the delivery measure of that
    // stretch reaches its delegate, with as many pictures as the session's camera delivers in it
    // (its active minimum frame duration and delivered share). False when there is none.
    bool deliverRecordedTime(std::chrono::nanoseconds span);
    // What the last setPartDuration call asked for.
    [[nodiscard]] std::optional<std::chrono::nanoseconds> partDuration() const { return partDuration_; }
    // What the last setMaxRecordedDuration call asked for.
    [[nodiscard]] std::optional<std::chrono::nanoseconds> maxRecordedDuration() const { return maxRecordedDuration_; }

    [[nodiscard]] const std::deque<SimRecording>& recordings() const { return recordings_; }
    [[nodiscard]] int startRecordingCalls() const { return startRecordingCalls_; }
    [[nodiscard]] int stopRecordingCalls() const { return stopRecordingCalls_; }

private:
    friend class SimSession;
    friend class SimPlatform;
    const SimSession* session_ = nullptr;  // the session this output was added to
    std::shared_ptr<SimConnection> videoConnection_ = std::make_shared<SimConnection>();
    bool hasVideoConnection_ = true;
    bool reportsRecording_ = false;
    std::deque<SimRecording> recordings_;
    int startRecordingCalls_ = 0;
    int stopRecordingCalls_ = 0;
    std::optional<std::chrono::nanoseconds> partDuration_;
    std::optional<std::chrono::nanoseconds> maxRecordedDuration_;
};

// Session -------------------------------------------------------------------------------------------

struct SessionCounters {
    int beginConfiguration = 0;
    int commitConfiguration = 0;
    int unmatchedCommits = 0;  // commit without an open begin: always a fault
    int addInput = 0;
    int removeInput = 0;
    int addOutput = 0;
    int invalidCalls = 0;  // an add the session had refused in canAdd…, or removing an absent input
    int startRunning = 0;
    int stopRunning = 0;
};

class SimSession final : public CaptureSession {
public:
    void beginConfiguration() override;
    void commitConfiguration() override;

    // Refused when its device is refused, or when that input or another input of its device is
    // already in the session.
    [[nodiscard]] bool canAddInput(const DeviceInput& input) const override;
    void addInput(InputRef input) override;
    void removeInput(const DeviceInput& input) override;
    [[nodiscard]] std::vector<InputRef> inputs() const override { return inputs_; }

    [[nodiscard]] bool canAddOutput(const MovieFileOutput& output) const override;
    void addOutput(OutputRef output) override;
    [[nodiscard]] std::vector<OutputRef> outputs() const override { return outputs_; }

    [[nodiscard]] bool isRunning() const override { return running_; }
    // Runs afterwards unless setRunsAfterStart(false).
    void startRunning() override;
    void stopRunning() override;

    ObserverToken addInterruptionObserver(std::function<void()> handler) override;
    void removeInterruptionObserver(ObserverToken token) override;

    // A connection while the session has a video input, else null.
    [[nodiscard]] ConnectionRef previewConnection() const override;
    void attachPreview(PreviewSurface& surface) override { previews_.insert(surface.nativeItem()); }
    void detachPreview(PreviewSurface& surface) override {
        previews_.erase(surface.nativeItem());
        previewDisplays_.erase(surface.nativeItem());
    }
    void setPreviewDisplay(PreviewSurface& surface, PreviewDisplay display) override {
        previewDisplays_[surface.nativeItem()] = display;
    }

    // Test controls.
    // canAddInput is false for every input of the device with this unique ID (camera or microphone).
    void refuseDevice(const std::string& uniqueID, bool refuse = true);
    void setRefusesOutput(bool refuses) { refusesOutput_ = refuses; }
    void setRunsAfterStart(bool runs) { runsAfterStart_ = runs; }
    // The session starts or stops by itself (not counted).
    void setRunning(bool running) { running_ = running; }
    // Posts the interruption notification: calls every registered handler on this thread.
    void interrupt();

    [[nodiscard]] std::size_t interruptionObserverCount() const { return observers_.size(); }
    [[nodiscard]] const SessionCounters& counters() const { return counters_; }
    void resetCounters() { counters_ = {}; }
    // Open begins not yet committed.
    [[nodiscard]] int configurationDepth() const { return depth_; }
    // The input of this device in the session, or null.
    [[nodiscard]] InputRef inputFor(const CaptureDevice& device) const;
    [[nodiscard]] bool hasVideoInput() const;
    [[nodiscard]] std::size_t attachedPreviewCount() const { return previews_.size(); }
    // What the screen last said about how it shows this item; none since it was attached.
    [[nodiscard]] std::optional<PreviewDisplay> previewDisplay(const void* videoItem) const {
        const auto it = previewDisplays_.find(videoItem);
        return it == previewDisplays_.end() ? std::nullopt : std::optional<PreviewDisplay>(it->second);
    }

private:
    std::vector<InputRef> inputs_;
    std::vector<OutputRef> outputs_;
    std::set<std::string> refusedDevices_;
    bool refusesOutput_ = false;
    bool runsAfterStart_ = true;
    bool running_ = false;
    int depth_ = 0;
    SessionCounters counters_;
    std::map<ObserverToken, std::function<void()>> observers_;
    ObserverToken nextToken_ = 1;
    std::set<const void*> previews_;
    std::map<const void*, PreviewDisplay> previewDisplays_;
    std::shared_ptr<SimConnection> previewConnection_ = std::make_shared<SimConnection>();
};

// Files ---------------------------------------------------------------------------------------------

// The real file manager, with failures that a test can inject.
class SimFileManager final : public FileManager {
public:
    OptionalError moveItem(const std::filesystem::path& from, const std::filesystem::path& to) override;
    OptionalError removeItem(const std::filesystem::path& path) override;

    // While set, every move (removal) fails with this error and leaves the files alone.
    void failMoves(OptionalError error) { moveError_ = std::move(error); }
    void failRemoves(OptionalError error) { removeError_ = std::move(error); }

    // Every call, failed ones included, in order.
    [[nodiscard]] const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& moves() const { return moves_; }
    [[nodiscard]] const std::vector<std::filesystem::path>& removals() const { return removals_; }

private:
    LocalFileManager local_;
    OptionalError moveError_;
    OptionalError removeError_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves_;
    std::vector<std::filesystem::path> removals_;
};

// Errors --------------------------------------------------------------------------------------------

// A platform error (domain kCaptureErrorDomain) with the given text.
[[nodiscard]] Error simError(std::string description, std::int64_t code = -11800);
// The error a movie output ends a recording with. `successfullyFinished`: nothing stored under
// kRecordingSuccessfullyFinishedKey when absent; otherwise that value (a Boolean or any other kind).
[[nodiscard]] Error recordingError(std::optional<UserInfoValue> successfullyFinished);

// The platform ---------------------------------------------------------------------------------------

class SimPlatform final : public CapturePlatform {
public:
    SimPlatform();
    ~SimPlatform() override;
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    // Devices. A position has at most one camera: adding another replaces it.
    std::shared_ptr<SimDevice> addCamera(CameraPosition position, std::vector<FormatSpec> formats,
                                         std::string name = {});
    void removeCamera(CameraPosition position);
    [[nodiscard]] std::shared_ptr<SimDevice> camera(CameraPosition position) const;
    // The default microphone (none until added).
    std::shared_ptr<SimDevice> addMicrophone();
    void removeMicrophone();
    [[nodiscard]] std::shared_ptr<SimDevice> microphone() const { return microphone_; }

    // What the engine created: the most recent session and output (it must have made one).
    [[nodiscard]] SimSession& session() const;
    [[nodiscard]] SimMovieFileOutput& movieOutput() const;
    // Every serial queue made here forwards to this one queue.
    [[nodiscard]] ManualSerialQueue& captureQueue() { return captureQueue_; }
    [[nodiscard]] const std::vector<std::string>& queueLabels() const { return queueLabels_; }
    [[nodiscard]] int deviceInputsCreated() const { return deviceInputsCreated_; }

    // CapturePlatform.
    [[nodiscard]] DeviceRef defaultVideoDevice(CameraPosition position) override;
    [[nodiscard]] DeviceRef defaultAudioDevice() override { return microphone_; }
    Result<InputRef> makeDeviceInput(DeviceRef device) override;
    SessionRef makeSession() override;
    OutputRef makeMovieFileOutput() override;
    std::unique_ptr<SerialQueue> makeSerialQueue(const std::string& label) override;
    SimFileManager& fileManager() override { return fileManager_; }

private:
    std::map<CameraPosition, std::shared_ptr<SimDevice>> cameras_;
    std::shared_ptr<SimDevice> microphone_;
    std::vector<std::shared_ptr<SimSession>> sessions_;
    std::vector<std::shared_ptr<SimMovieFileOutput>> outputs_;
    ManualSerialQueue captureQueue_;
    std::vector<std::string> queueLabels_;
    SimFileManager fileManager_;
    int deviceInputsCreated_ = 0;
    int nextDeviceNumber_ = 1;
};

}  // namespace velvane::platform::sim
