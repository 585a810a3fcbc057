#pragma once

// The capture layer: the operations the capture engine needs from a camera platform, one method per
// operation. Two implementations exist: platform/sim (deterministic, for tests) and platform/gst
// (real cameras, microphones and movie files through GStreamer).
//
// Threading: sessions, devices, inputs, outputs and connections are used on the capture engine's
// serial queue only (the preview connection also from the main thread). Recording-delegate events
// and interruption handlers are called on a platform thread of the implementation's choosing.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/error.h"
#include "platform/media_time.h"

namespace velvane::platform {

enum class CameraPosition { unspecified, back, front };

enum class MediaType { video, audio };

struct Dimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// One supported frame-rate range of a format: rates as doubles, and the same limits as exact
// durations (minFrameDuration belongs to maxFrameRate).
struct FrameRateRange {
    double minFrameRate = 0;
    double maxFrameRate = 0;
    MediaTime minFrameDuration;
    MediaTime maxFrameDuration;
};

// A capture format of a device. Formats are compared by identity (the same object).
class CaptureFormat {
public:
    virtual ~CaptureFormat() = default;
    [[nodiscard]] virtual Dimensions dimensions() const = 0;
    [[nodiscard]] virtual std::vector<FrameRateRange> videoSupportedFrameRateRanges() const = 0;
    [[nodiscard]] virtual bool isVideoBinned() const = 0;
    // False when the movie-file output is among the format's unsupported output classes.
    [[nodiscard]] virtual bool supportsMovieFileOutput() const = 0;
};
using FormatRef = std::shared_ptr<const CaptureFormat>;

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    [[nodiscard]] virtual std::string uniqueID() const = 0;
    [[nodiscard]] virtual std::string localizedName() const = 0;
    [[nodiscard]] virtual CameraPosition position() const = 0;
    [[nodiscard]] virtual MediaType mediaType() const = 0;
    // In the order the device lists them.
    [[nodiscard]] virtual std::vector<FormatRef> formats() const = 0;

    // Exclusive access to the settings below; fails with the platform's error.
    virtual OptionalError lockForConfiguration() = 0;
    virtual void unlockForConfiguration() = 0;

    [[nodiscard]] virtual FormatRef activeFormat() const = 0;
    virtual void setActiveFormat(FormatRef format) = 0;
    [[nodiscard]] virtual MediaTime activeVideoMinFrameDuration() const = 0;
    virtual void setActiveVideoMinFrameDuration(MediaTime duration) = 0;
    [[nodiscard]] virtual MediaTime activeVideoMaxFrameDuration() const = 0;
    virtual void setActiveVideoMaxFrameDuration(MediaTime duration) = 0;
};
using DeviceRef = std::shared_ptr<CaptureDevice>;

// A device wrapped as an input of a session.
class DeviceInput {
public:
    virtual ~DeviceInput() = default;
    [[nodiscard]] virtual DeviceRef device() const = 0;
};
using InputRef = std::shared_ptr<DeviceInput>;

// The link from the session's video to an output (or to the preview).
class CaptureConnection {
public:
    virtual ~CaptureConnection() = default;
    [[nodiscard]] virtual bool isEnabled() const = 0;
    [[nodiscard]] virtual bool isVideoRotationAngleSupported(double degrees) const = 0;
    [[nodiscard]] virtual double videoRotationAngle() const = 0;
    virtual void setVideoRotationAngle(double degrees) = 0;
};
using ConnectionRef = std::shared_ptr<CaptureConnection>;

// How many pictures the camera delivered to a recording over a stretch of its running time: the
// pictures whose start falls within `span`, which begins at the first of them. A camera slower than
// its format (too little light, too little bandwidth) delivers fewer than the format's rate.
struct PictureDelivery {
    std::uint64_t pictures = 0;
    std::chrono::nanoseconds span{0};
};

// Receives the events of one recording, on a platform thread.
class RecordingDelegate {
public:
    virtual ~RecordingDelegate() = default;
    virtual void didStartRecording(const std::filesystem::path& file) = 0;
    // Always follows startRecording for that file, once. For a recording in parts, `file` is the
    // last part's.
    virtual void didFinishRecording(const std::filesystem::path& file, OptionalError error) = 0;

    // A recording in parts. The name of the file the part after `previous` is written to, in the
    // same folder; called on a streaming thread, so it must be safe to call from any thread.
    [[nodiscard]] virtual std::filesystem::path fileForNextPart(const std::filesystem::path& previous) = 0;
    // A part other than the last is done, and the recording goes on in the next one. `error` as for
    // didFinishRecording: with it, the part is kept only when it says so (successfully finished).
    virtual void didFinishPart(const std::filesystem::path& file, OptionalError error) = 0;

    // What the camera delivered, told every few seconds while the recording runs (from a streaming
    // thread: it must be safe to call from any thread). Before its finish event, for that file.
    virtual void didMeasureDelivery(const std::filesystem::path& file, PictureDelivery delivery) {
        (void)file;
        (void)delivery;
    }
};

class MovieFileOutput {
public:
    virtual ~MovieFileOutput() = default;
    // Present once a camera input and this output are in a running session.
    [[nodiscard]] virtual ConnectionRef connection(MediaType type) const = 0;
    [[nodiscard]] virtual bool isRecording() const = 0;
    // The delegate is kept until its finish event has been delivered.
    virtual void startRecording(const std::filesystem::path& file,
                                std::shared_ptr<RecordingDelegate> delegate) = 0;
    virtual void stopRecording() = 0;
    // Recordings started afterwards are split into parts of at least this much video each: a part
    // ends at the first key frame after it, and the next part begins with that frame. None: one
    // movie per recording.
    virtual void setPartDuration(std::optional<std::chrono::nanoseconds> duration) = 0;
    // Recordings started afterwards end by themselves once they hold this much video (from their
    // first picture), without an error, as if stopped exactly there. None: until stopped.
    virtual void setMaxRecordedDuration(std::optional<std::chrono::nanoseconds> duration) = 0;
};
using OutputRef = std::shared_ptr<MovieFileOutput>;

using ObserverToken = std::uint64_t;

// A video item of the screen's toolkit that shows the live preview, as the screen hands it to the
// session. The toolkit's side wraps its item in one; a session implementation that draws into that
// toolkit's items knows what nativeItem() is (for GStreamer: a VideoPicture item, platform/qt/video_picture.h), and to everyone
// else it is opaque.
class PreviewSurface {
public:
    virtual ~PreviewSurface() = default;
    [[nodiscard]] virtual void* nativeItem() const = 0;
};

// How the screen shows a preview item right now.
struct PreviewDisplay {
    bool shown = true;        // false while nothing of it can be seen (covered, hidden, minimised)
    std::int32_t width = 0;   // its size in device pixels; 0 while it has none yet
    std::int32_t height = 0;
    friend bool operator==(const PreviewDisplay&, const PreviewDisplay&) = default;
};

class CaptureSession {
public:
    virtual ~CaptureSession() = default;

    // Changes between begin and commit take effect together.
    virtual void beginConfiguration() = 0;
    virtual void commitConfiguration() = 0;

    [[nodiscard]] virtual bool canAddInput(const DeviceInput& input) const = 0;
    virtual void addInput(InputRef input) = 0;
    virtual void removeInput(const DeviceInput& input) = 0;
    [[nodiscard]] virtual std::vector<InputRef> inputs() const = 0;

    [[nodiscard]] virtual bool canAddOutput(const MovieFileOutput& output) const = 0;
    virtual void addOutput(OutputRef output) = 0;
    [[nodiscard]] virtual std::vector<OutputRef> outputs() const = 0;

    [[nodiscard]] virtual bool isRunning() const = 0;
    // Blocks until the session runs or fails; afterwards isRunning() tells which.
    virtual void startRunning() = 0;
    // Ends the live session, including the preview.
    virtual void stopRunning() = 0;

    // The interruption notification of this session. The handler runs on the posting thread.
    virtual ObserverToken addInterruptionObserver(std::function<void()> handler) = 0;
    virtual void removeInterruptionObserver(ObserverToken token) = 0;

    // The live picture. The screen attaches a video item of its toolkit through a PreviewSurface;
    // frames go from the session to the item without passing through our code. The connection is
    // absent while the session has no video input. A surface is known by its address: the same
    // object from attach to detach.
    [[nodiscard]] virtual ConnectionRef previewConnection() const = 0;
    virtual void attachPreview(PreviewSurface& surface) = 0;
    virtual void detachPreview(PreviewSurface& surface) = 0;
    // How the screen shows an attached item: the session makes the item's frames no larger than it
    // shows them, and stops converting frames for it while it cannot be seen. Main thread.
    virtual void setPreviewDisplay(PreviewSurface& surface, PreviewDisplay display) = 0;
};
using SessionRef = std::shared_ptr<CaptureSession>;

// File operations the recording flow performs; failures come with the platform's error.
class FileManager {
public:
    virtual ~FileManager() = default;
    virtual OptionalError moveItem(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual OptionalError removeItem(const std::filesystem::path& path) = 0;
};

// Entry point of a capture platform: discovery, factories, the capture queue.
class CapturePlatform {
public:
    virtual ~CapturePlatform() = default;
    // The built-in wide-angle camera at a position; null when there is none.
    [[nodiscard]] virtual DeviceRef defaultVideoDevice(CameraPosition position) = 0;
    // The default microphone; null when the machine has no usable one.
    [[nodiscard]] virtual DeviceRef defaultAudioDevice() = 0;
    virtual Result<InputRef> makeDeviceInput(DeviceRef device) = 0;
    virtual SessionRef makeSession() = 0;
    virtual OutputRef makeMovieFileOutput() = 0;
    virtual std::unique_ptr<SerialQueue> makeSerialQueue(const std::string& label) = 0;
    virtual FileManager& fileManager() = 0;
};

}  // namespace velvane::platform
