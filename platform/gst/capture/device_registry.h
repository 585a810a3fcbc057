#pragma once

// Which cameras and microphone the application uses: the devices GStreamer's device monitor finds,
// or the built-in virtual ones, as VELVANE_CAMERA asks.
//
// Thread-safe: lookups come from the capture queue (and the command line), removals from the
// device monitor's thread.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/capture.h"
#include "platform/gst/bus_observer.h"
#include "platform/gst/capture/gst_device.h"
#include "platform/gst/gst_ref.h"

namespace velvane::platform::gst {

// VELVANE_CAMERA: "virtual" (always the virtual devices), "system" (real devices only), "auto" or
// unset (real devices when the machine has a camera, otherwise the virtual ones).
enum class CameraSource { automatic, systemOnly, virtualOnly };
[[nodiscard]] CameraSource parseCameraSource(const char* value);
// The source a value names exactly ("auto", "virtual", "system"); nullopt for anything else.
[[nodiscard]] std::optional<CameraSource> cameraSourceNamed(std::string_view value);
[[nodiscard]] CameraSource cameraSourceFromEnvironment();

// Which camera serves each position. A camera that reports where it is mounted serves that position;
// cameras that report nothing (USB and laptop webcams) fill the positions left empty: the first one
// the rear, the second one (or the first again when there is only one) the front.
struct PositionAssignment {
    std::optional<std::size_t> back;
    std::optional<std::size_t> front;
};
[[nodiscard]] PositionAssignment assignPositions(const std::vector<CameraPosition>& reported);

// The position a device reports in its properties (PipeWire's libcamera nodes say "front", "back"
// or "external"); unspecified when it says nothing useful.
[[nodiscard]] CameraPosition reportedPosition(const GstStructure* properties);

class DeviceRegistry {
public:
    explicit DeviceRegistry(CameraSource source);
    ~DeviceRegistry();
    DeviceRegistry(const DeviceRegistry&) = delete;
    DeviceRegistry& operator=(const DeviceRegistry&) = delete;

    [[nodiscard]] CameraSource source() const { return source_; }

    // The camera serving a position, or null.
    [[nodiscard]] std::shared_ptr<GstCaptureDevice> videoDevice(CameraPosition position);
    // The microphone, or null.
    [[nodiscard]] std::shared_ptr<GstCaptureDevice> audioDevice();

    // Told (on the monitor's thread) when a device in use disappears.
    using RemovalHandler = std::function<void(const GstCaptureDevice&)>;
    ObserverToken addRemovalObserver(RemovalHandler handler);
    void removeRemovalObserver(ObserverToken token);

    // Marks the device disconnected and tells the observers. Called by the monitor; tests call it to
    // unplug a device.
    void deviceRemoved(const std::shared_ptr<GstCaptureDevice>& device);

private:
    bool monitorMessage(GstMessage* message);
    void gstDeviceRemoved(GstDevice* device);

    // With mutex_ held.
    std::vector<std::shared_ptr<GstCaptureDevice>> realDevices(MediaType type);
    std::shared_ptr<GstCaptureDevice> deviceFor(GstDevice* device, MediaType type);

    const CameraSource source_;
    Ref<GstDeviceMonitor> monitor_;
    std::unique_ptr<BusObserver> monitorBus_;  // removed first: its filter uses what follows
    std::shared_ptr<GstCaptureDevice> virtualBack_;
    std::shared_ptr<GstCaptureDevice> virtualFront_;
    std::shared_ptr<GstCaptureDevice> virtualMicrophone_;

    std::mutex mutex_;
    // Devices described so far, by their GstDevice (held, so the key stays unique). A null device
    // marks one that is not usable (no formats, an infrared sensor).
    struct Known {
        GstDeviceRef held;
        std::shared_ptr<GstCaptureDevice> device;
    };
    std::map<GstDevice*, Known> known_;
    std::map<ObserverToken, RemovalHandler> removalObservers_;
    ObserverToken nextToken_ = 1;
};

}  // namespace velvane::platform::gst
