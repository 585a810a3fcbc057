#pragma once

// Cameras and microphones of the GStreamer platform: formats, devices, device inputs.
//
// Threading: a device's settings (lock, active format, frame durations) are used on the capture
// queue only. isConnected() may be read anywhere; the device monitor's thread clears it.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture.h"
#include "platform/gst/capture/caps_formats.h"
#include "platform/gst/gst_ref.h"

namespace velvane::platform::gst {

class GstCaptureFormat final : public CaptureFormat {
public:
    GstCaptureFormat(CameraFormat format, bool binned, bool movieOutput);

    [[nodiscard]] Dimensions dimensions() const override { return {format_.width, format_.height}; }
    [[nodiscard]] std::vector<FrameRateRange> videoSupportedFrameRateRanges() const override { return ranges_; }
    [[nodiscard]] bool isVideoBinned() const override { return binned_; }
    [[nodiscard]] bool supportsMovieFileOutput() const override { return movieOutput_; }

    [[nodiscard]] const CameraFormat& cameraFormat() const { return format_; }

private:
    CameraFormat format_;
    std::vector<FrameRateRange> ranges_;
    bool binned_;
    bool movieOutput_;
};

// Where a device's frames or sound come from.
enum class SourceKind {
    device,             // a GstDevice of the device monitor (V4L2, libcamera, PipeWire, PulseAudio...)
    virtualCamera,      // the built-in virtual camera element
    virtualMicrophone,  // a test tone
};

class GstCaptureDevice final : public CaptureDevice {
public:
    struct Description {
        std::string uniqueID;
        std::string name;
        CameraPosition position = CameraPosition::unspecified;  // as the device reports it
        MediaType mediaType = MediaType::video;
        std::vector<std::shared_ptr<const GstCaptureFormat>> formats;
        bool rotationSupported = false;  // mounted as on a phone
        SourceKind kind = SourceKind::device;
        GstDeviceRef device;  // for SourceKind::device
    };
    explicit GstCaptureDevice(Description description);

    [[nodiscard]] std::string uniqueID() const override { return d_.uniqueID; }
    [[nodiscard]] std::string localizedName() const override { return d_.name; }
    [[nodiscard]] CameraPosition position() const override { return d_.position; }
    [[nodiscard]] MediaType mediaType() const override { return d_.mediaType; }
    [[nodiscard]] std::vector<FormatRef> formats() const override;

    OptionalError lockForConfiguration() override;
    void unlockForConfiguration() override;

    [[nodiscard]] FormatRef activeFormat() const override { return active_; }
    // Formats of other devices are ignored. Choosing a format resets both frame durations to its
    // fastest rate.
    void setActiveFormat(FormatRef format) override;
    [[nodiscard]] MediaTime activeVideoMinFrameDuration() const override { return minDuration_; }
    void setActiveVideoMinFrameDuration(MediaTime duration) override { minDuration_ = duration; }
    [[nodiscard]] MediaTime activeVideoMaxFrameDuration() const override { return maxDuration_; }
    void setActiveVideoMaxFrameDuration(MediaTime duration) override { maxDuration_ = duration; }

    [[nodiscard]] const std::shared_ptr<const GstCaptureFormat>& activeGstFormat() const { return active_; }
    [[nodiscard]] bool rotationSupported() const { return d_.rotationSupported; }
    [[nodiscard]] SourceKind kind() const { return d_.kind; }
    [[nodiscard]] GstDevice* gstDevice() const { return d_.device.get(); }

    [[nodiscard]] bool isConnected() const { return connected_.load(); }
    void markDisconnected() { connected_.store(false); }

    // Sessions count the source elements they run for this device: a device that is already open
    // here is not opened again to check it (some providers allow one user only).
    void sourceBuilt() { ++sources_; }
    void sourceReleased() { --sources_; }
    [[nodiscard]] bool hasSources() const { return sources_.load() > 0; }

    // A new source element for this device (not yet in any bin), or the platform's error.
    [[nodiscard]] Result<ElementRef> makeSourceElement() const;

    // The error for a device that was unplugged.
    [[nodiscard]] Error disconnectedError() const;
    // The device is gone: the device monitor said so, its V4L2 node is no more, or the kernel
    // device of its libcamera camera has gone or lost its driver (PipeWire keeps a libcamera
    // camera's node after its driver lets go, so nothing else tells). Any thread.
    [[nodiscard]] bool hasLeft() const;

private:
    Description d_;
    std::shared_ptr<const GstCaptureFormat> active_;
    MediaTime minDuration_;
    MediaTime maxDuration_;
    std::atomic<bool> connected_{true};
    std::atomic<int> sources_{0};
};

// The kernel device behind a libcamera camera, from the camera's id ("platform/vimc.0 Sensor B":
// "/sys/devices/platform/vimc.0"), for ids that name one (libcamera also makes ids of firmware
// paths and USB ports, which do not); none for anything else or anything unsafe as a path.
[[nodiscard]] std::optional<std::string> libcameraKernelDevice(std::string_view cameraId);

class GstDeviceInput final : public DeviceInput {
public:
    explicit GstDeviceInput(std::shared_ptr<GstCaptureDevice> device) : device_(std::move(device)) {}
    [[nodiscard]] DeviceRef device() const override { return device_; }
    [[nodiscard]] const std::shared_ptr<GstCaptureDevice>& gstDevice() const { return device_; }

private:
    std::shared_ptr<GstCaptureDevice> device_;
};

}  // namespace velvane::platform::gst
