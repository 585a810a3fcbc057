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
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture.h"
#include "platform/posix/file_descriptor.h"
#include "platform/gst/bus_observer.h"
#include "platform/gst/capture/gst_device.h"
#include "platform/gst/gst_ref.h"
#include "platform/sandbox.h"

namespace velvane::platform::gst {

// VELVANE_CAMERA: "virtual" (always the virtual devices), "system" (real devices only), "auto" or
// unset (real devices when the machine has a camera, otherwise the virtual ones).
enum class CameraSource { automatic, systemOnly, virtualOnly };
[[nodiscard]] CameraSource parseCameraSource(const char* value);
// The source a value names exactly ("auto", "virtual", "system"); nullopt for anything else.
[[nodiscard]] std::optional<CameraSource> cameraSourceNamed(std::string_view value);
// In a sandbox a camera the portal did not give is never stood in for by the virtual one unless
// asked for by name: "auto" means "system" there.
[[nodiscard]] CameraSource effectiveCameraSource(CameraSource asked, bool sandboxed);
// VELVANE_CAMERA as it applies here (sandboxed or not).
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

// What one device provider of the monitor asks it to hide: the names of other providers whose devices
// it lists itself (PipeWire's lists V4L2's webcams as its own nodes).
struct ProviderHiding {
    std::string provider;
    std::vector<std::string> hides;
};
// The providers whose devices are left out. Each provider's wish is honoured but one: libcamera's
// provider hides V4L2's although it lists only the cameras it has a pipeline handler for, so every
// other V4L2 webcam would vanish from the list.
[[nodiscard]] std::set<std::string> hiddenProviders(const std::vector<ProviderHiding>& providers);

// One device as a provider of the monitor lists it, for choosing among twins: the provider's
// name, the PipeWire node it stands for ("object.serial", which PipeWire's PulseAudio server also
// puts in the sources it lists; "" when none), and whether it is the system's default.
struct ListedDevice {
    std::string provider;
    std::string serial;
    bool isDefault = false;
};
// The devices to offer, as indices into `listed`, the default first and otherwise in the monitor's
// order. Under PipeWire's PulseAudio server every microphone is listed twice, as its PipeWire node
// and as a PulseAudio source of the same node (only that one says it is the default: PipeWire's own
// provider of Debian 12 neither hides PulseAudio's nor marks a default). The node itself is kept,
// with its twin's default mark: PulseAudio's source takes the sound through a second server and
// another clock, and stamps and sizes its buffers its own way. A PulseAudio source with no PipeWire
// twin (a PulseAudio daemon) stays.
[[nodiscard]] std::vector<std::size_t> offeredDevices(const std::vector<ListedDevice>& listed);

// Whether a V4L2 device (its properties as GStreamer's V4L2 provider gives them) is one of the
// nodes of a media-controller pipeline (a sensor's raw capture, an ISP's outputs), which libcamera
// drives as one camera; such a node alone does not deliver pictures a webcam would.
[[nodiscard]] bool isMediaControllerNode(const GstStructure* properties);

class DeviceRegistry {
public:
    // Sandboxed, cameras come only from the camera portal's remote (useCameraRemote), never from
    // the devices the monitor could see: a sandbox with holes in it does not get around the portal.
    explicit DeviceRegistry(CameraSource source, bool sandboxed = runsSandboxed());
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

    // Cameras from then on come (also) from this PipeWire connection: the remote the camera portal
    // opened for a sandboxed application, which shows the cameras it was granted and nothing else.
    // PipeWire's device provider is connected through it on the next lookup (on the capture queue:
    // connecting waits for PipeWire's first answer), and its cameras are opened through it. Only the
    // first remote is used; later ones are closed. Any thread.
    void useCameraRemote(FileDescriptor remote);

private:
    bool monitorMessage(GstMessage* message);
    void gstDeviceRemoved(GstDevice* device);

    // With mutex_ held.
    std::vector<std::shared_ptr<GstCaptureDevice>> realDevices(MediaType type);
    void connectCameraRemote();
    std::shared_ptr<GstCaptureDevice> deviceFor(GstDevice* device, MediaType type);
    // The providers left out, and whether libcamera's runs.
    std::set<std::string> hiddenProviders(bool& libcamera) const;

    const CameraSource source_;
    const bool sandboxed_;
    Ref<GstDeviceMonitor> monitor_;
    std::unique_ptr<BusObserver> monitorBus_;  // removed first: its filter uses what follows
    std::shared_ptr<GstCaptureDevice> virtualBack_;
    std::shared_ptr<GstCaptureDevice> virtualFront_;
    std::shared_ptr<GstCaptureDevice> virtualMicrophone_;

    // The portal's PipeWire remote and the device provider connected through it (both held for as
    // long as the process runs once connected: see parkRunningMonitor in the source).
    FileDescriptor cameraRemote_{-1};
    Ref<GstDeviceProvider> remoteProvider_;
    std::unique_ptr<BusObserver> remoteBus_;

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
