/*
 * Finds the cameras and microphone for the application, from GStreamer's device providers or from
 * built-in virtual devices made in the constructor. A lookup takes mutex_, lists the devices
 * afresh through realDevices, drops what another provider lists as well, and turns each remaining
 * GstDevice into a GstCaptureDevice that known_ keeps for later lookups. The free functions near
 * the top hold the choosing rules and work on plain values, so they need no hardware. Removals
 * arrive by way of the bus observers, erase the known_ entry under the lock, and reach the
 * observers after the lock is let go.
 */
#include "platform/gst/capture/device_registry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gst/capture/virtual_camera.h"
#include "platform/gst/gst_debug.h"
#include "platform/sandbox.h"

namespace velvane::platform::gst {

// The match is exact and case-sensitive: "virtual" gives virtualOnly, while "Virtual" or an empty
// text gives nullopt, which leaves the caller to choose a fallback.
std::optional<CameraSource> cameraSourceNamed(std::string_view value) {
    if (value == "auto") return CameraSource::automatic;
    if (value == "virtual") return CameraSource::virtualOnly;
    if (value == "system") return CameraSource::systemOnly;
    return std::nullopt;
}

// An unset variable and an unknown word both end as automatic. Null is tested first because a
// string_view must not be built from a null pointer.
CameraSource parseCameraSource(const char* value) {
    if (value == nullptr) return CameraSource::automatic;
    return cameraSourceNamed(value).value_or(CameraSource::automatic);
}

// Only automatic changes, and only in a sandbox: (automatic, true) gives systemOnly, while
// (virtualOnly, true) stays virtualOnly.
CameraSource effectiveCameraSource(CameraSource asked, bool sandboxed) {
    return sandboxed && asked == CameraSource::automatic ? CameraSource::systemOnly : asked;
}

CameraSource cameraSourceFromEnvironment() {
    return effectiveCameraSource(parseCameraSource(std::getenv("VELVANE_CAMERA")), runsSandboxed());
}

// Works in two passes: cameras that report a position claim it first, then the unlocated ones fill
// what is left. {unspecified, front} gives back = 0 and front = 1; {unspecified} alone gives 0 for
// both; {back} alone leaves front empty.
PositionAssignment assignPositions(const std::vector<CameraPosition>& reported) {
    PositionAssignment result;
    std::vector<std::size_t> unlocated;
    for (std::size_t i = 0; i < reported.size(); ++i) {
        switch (reported[i]) {
            case CameraPosition::back:
                // The first camera to report a position keeps it. A second one is dropped rather
                // than moved to the other side, so {back, back} gives back = 0 and no front.
                if (!result.back) result.back = i;
                break;
            case CameraPosition::front:
                if (!result.front) result.front = i;
                break;
            case CameraPosition::unspecified:
                unlocated.push_back(i);
                break;
        }
    }
    std::size_t next = 0;
    if (!result.back && next < unlocated.size()) result.back = unlocated[next++];
    // `next` is 1 if the rear just took an unlocated camera, otherwise 0. The min keeps the index
    // in range when there is a single one: min(1, 0) = 0, so that camera serves both positions.
    // With two, min(1, 1) = 1 picks the second.
    if (!result.front && !unlocated.empty()) result.front = unlocated[std::min(next, unlocated.size() - 1)];
    return result;
}

CameraPosition reportedPosition(const GstStructure* properties) {
    if (properties == nullptr) return CameraPosition::unspecified;
    const gchar* location = gst_structure_get_string(properties, "api.libcamera.location");
    if (location == nullptr) return CameraPosition::unspecified;
    if (std::strcmp(location, "front") == 0) return CameraPosition::front;
    if (std::strcmp(location, "back") == 0) return CameraPosition::back;
    return CameraPosition::unspecified;  // "external": a webcam
}

// Merges the wishes of the providers into one set, so a name hidden by several appears once. With
// PipeWire's provider asking to hide "v4l2deviceprovider" the name is in the result, even if
// libcamera's provider, whose wish for it is skipped, asks too.
std::set<std::string> hiddenProviders(const std::vector<ProviderHiding>& providers) {
    std::set<std::string> hidden;
    for (const ProviderHiding& p : providers) {
        for (const std::string& name : p.hides) {
            if (p.provider == "libcameraprovider" && name == "v4l2deviceprovider") continue;
            // A provider that names itself does not hide its own devices.
            if (name != p.provider) hidden.insert(name);
        }
    }
    return hidden;
}

// For node 40, node 52 and a PulseAudio source with serial 52 marked default, the loop keeps
// indices 0 and 1, moves the default mark from 2 to 1, and the result is {1, 0}.
std::vector<std::size_t> offeredDevices(const std::vector<ListedDevice>& listed) {
    // An empty serial must not count here or in nodeOf, or two unrelated devices without serials
    // would pass for twins.
    const auto isNode = [](const ListedDevice& d) { return d.provider == "pipewiredeviceprovider" && !d.serial.empty(); };
    const auto nodeOf = [&](const ListedDevice& twin) -> std::optional<std::size_t> {
        if (twin.provider != "pulsedeviceprovider" || twin.serial.empty()) return std::nullopt;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            if (isNode(listed[i]) && listed[i].serial == twin.serial) return i;
        }
        return std::nullopt;
    };
    // Marks are held by index into `listed`, not by position in `kept`, because a twin may come
    // before its node and mark it before the loop reaches it.
    std::vector<bool> isDefault(listed.size(), false);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (const auto node = nodeOf(listed[i])) {
            if (listed[i].isDefault) isDefault[*node] = true;
            continue;
        }
        // Sets the mark but does not clear it: assigning isDefault[i] = listed[i].isDefault would
        // wipe a mark already passed on by an earlier twin.
        if (listed[i].isDefault) isDefault[i] = true;
        kept.push_back(i);
    }
    // Has to wait until the loop ends, when the marks are complete. The stable form keeps the
    // listed order within both groups.
    std::stable_partition(kept.begin(), kept.end(), [&](std::size_t i) { return isDefault[i]; });
    return kept;
}

// Tests a single bit: 0x24200001 has it and gives true, 0x04200001 does not and gives false.
// Missing properties, or a field that is absent or not an unsigned integer, also give false, so
// such a device stays in the list.
bool isMediaControllerNode(const GstStructure* properties) {
    constexpr guint kIoMediaController = 0x20000000;  // V4L2_CAP_IO_MC
    guint caps = 0;
    if (properties == nullptr || !gst_structure_get_uint(properties, "v4l2.device.device_caps", &caps)) return false;
    return (caps & kIoMediaController) != 0;
}

namespace {

// The identifiers are fixed texts, so the same virtual camera has the same uniqueID in each run.
// The formats come from the virtual camera's own table, with their binned and movie flags, where a
// real camera's are read from its caps.
std::shared_ptr<GstCaptureDevice> makeVirtualCamera(CameraPosition position) {
    GstCaptureDevice::Description d;
    d.uniqueID = position == CameraPosition::front ? "velvane-virtual-front" : "velvane-virtual-back";
    d.name = virtualCameraName(position);
    d.position = position;
    d.mediaType = MediaType::video;
    for (const VirtualFormat& row : virtualCameraFormats(position)) {
        d.formats.push_back(std::make_shared<GstCaptureFormat>(row.format, row.binned, row.movieOutput));
    }
    d.rotationSupported = true;
    d.kind = SourceKind::virtualCamera;
    return std::make_shared<GstCaptureDevice>(std::move(d));
}

std::shared_ptr<GstCaptureDevice> makeVirtualMicrophone() {
    GstCaptureDevice::Description d;
    d.uniqueID = "velvane-virtual-microphone";
    d.name = virtualMicrophoneName();
    d.mediaType = MediaType::audio;
    d.kind = SourceKind::virtualMicrophone;
    return std::make_shared<GstCaptureDevice>(std::move(d));
}

std::string lowercase(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // the bytes of a UTF-8 name can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Infrared sensors (face login) that still offer a colour format give themselves away by name.
bool looksInfrared(const std::string& name) {
    // Lowercasing first lets one pattern cover every spelling: "Integrated IR Camera" becomes
    // "integrated ir camera" and matches "ir camera".
    const std::string n = lowercase(name);
    return n.find("infrared") != std::string::npos || n.find("ir camera") != std::string::npos;
}

// Some nodes that call themselves sources take sound in rather than give it (a virtual microphone
// made from a null sink, for one): GStreamer makes a sink for them, which would record nothing.
bool makesSource(GstDevice* gstDevice) {
    // The element is made only to read its flags. It comes with a floating reference, which the
    // sink call takes over, so it is released on return. A device that cannot make an element
    // counts as no source.
    const ElementRef element = ElementRef::sink(gst_device_create_element(gstDevice, nullptr));
    return element && GST_OBJECT_FLAG_IS_SET(element.get(), GST_ELEMENT_FLAG_SOURCE);
}

// Missing properties, a missing key and a value that is not a string all come back as "", so
// callers need a single test for emptiness.
std::string stringProperty(const GstStructure* properties, const char* key) {
    if (properties == nullptr) return {};
    const gchar* value = gst_structure_get_string(properties, key);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

// The virtual devices are made whatever the source. The monitor is set up in a fixed order:
// filters and the bus observer first, then the start, so that the observer is in place before the
// first message. monitor_ stays null for virtualOnly and after a failed start, and the lookups and
// the destructor test for that.
DeviceRegistry::DeviceRegistry(CameraSource source, bool sandboxed)
    : source_(source),
      sandboxed_(sandboxed),
      virtualBack_(makeVirtualCamera(CameraPosition::back)),
      virtualFront_(makeVirtualCamera(CameraPosition::front)),
      virtualMicrophone_(makeVirtualMicrophone()) {
    if (source_ == CameraSource::virtualOnly) return;  // no need to look at the machine's devices
    monitor_ = Ref<GstDeviceMonitor>::adopt(gst_device_monitor_new());
    // Which provider hides which is decided here (see hiddenProviders), not by the monitor.
    gst_device_monitor_set_show_all_devices(monitor_.get(), TRUE);
    // Without this filter a sandboxed monitor matches sound sources alone; realDevices then takes
    // cameras from the portal's remote.
    if (!sandboxed_) gst_device_monitor_add_filter(monitor_.get(), "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor_.get(), "Audio/Source", nullptr);
    monitorBus_ = std::make_unique<BusObserver>(BusRef::adopt(gst_device_monitor_get_bus(monitor_.get())));
    monitorBus_->addFilter([this](GstMessage* message) { return monitorMessage(message); });
    if (!gst_device_monitor_start(monitor_.get())) {
        // The observer goes before the monitor whose bus it watches.
        monitorBus_.reset();
        monitor_.reset();  // no device providers: no real devices
    }
}

namespace {

bool hasPipeWireProvider(GstDeviceMonitor* monitor) {
    const StringsRef names = StringsRef::adopt(gst_device_monitor_get_providers(monitor));
    for (gchar** name = names.get(); name != nullptr && *name != nullptr; ++name) {
        if (std::strcmp(*name, "pipewiredeviceprovider") == 0) return true;
    }
    return false;
}

// PipeWire's GStreamer device provider (0.3.65, Debian 12) corrupts the heap in about four stops
// out of ten (gst-device-monitor-1.0 alone shows it), which aborts the process on its way out. A
// monitor that runs it is therefore never stopped: it is parked here, running, until the process
// ends. A process makes one registry, so this holds one monitor (tests make a few).
void parkRunningMonitor(Ref<GstDeviceMonitor> monitor) {
    static std::mutex mutex;
    // The vector is reached through a pointer that is not deleted, so no static destructor drops
    // the references at exit and shuts the monitors down after all.
    static auto* parked = new std::vector<Ref<GstDeviceMonitor>>;  // never destroyed: not even at exit
    std::lock_guard lock(mutex);
    parked->push_back(std::move(monitor));
}

// The same for a PipeWire provider of our own, with the descriptor it and its cameras connect
// through (they know it by number: it stays open, so that the number is never someone else's).
void parkRunningProvider(Ref<GstDeviceProvider> provider, FileDescriptor remote) {
    static std::mutex mutex;
    static auto* parked = new std::vector<std::pair<Ref<GstDeviceProvider>, FileDescriptor>>;
    std::lock_guard lock(mutex);
    // Stored as a pair so that the descriptor stays open exactly as long as the provider that uses
    // it is held.
    parked->emplace_back(std::move(provider), std::move(remote));
}

}  // namespace

// Both observers go first, since their filters call into this object. After that a provider of our
// own is parked with its descriptor, and the monitor is either parked, when it runs PipeWire's
// provider, or stopped. A remote that was handed in but not connected just closes with its member.
DeviceRegistry::~DeviceRegistry() {
    monitorBus_.reset();
    remoteBus_.reset();
    if (remoteProvider_) parkRunningProvider(std::move(remoteProvider_), std::move(cameraRemote_));
    if (!monitor_) return;
    if (hasPipeWireProvider(monitor_.get())) {
        parkRunningMonitor(std::move(monitor_));
        return;
    }
    gst_device_monitor_stop(monitor_.get());
}

// Runs without mutex_, which gstDeviceRemoved takes itself. Added devices need no handling here
// because each lookup asks for the current list.
bool DeviceRegistry::monitorMessage(GstMessage* message) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_DEVICE_REMOVED) return false;
    GstDevice* device = nullptr;
    gst_message_parse_device_removed(message, &device);
    // Parsing the message hands over a reference. Adopting it releases it on return and keeps the
    // GstDevice alive while its known_ entry is erased.
    const GstDeviceRef held = GstDeviceRef::adopt(device);
    gstDeviceRemoved(held.get());
    return true;
}

void DeviceRegistry::gstDeviceRemoved(GstDevice* gstDevice) {
    std::shared_ptr<GstCaptureDevice> device;
    {
        std::lock_guard lock(mutex_);
        const auto it = known_.find(gstDevice);
        // A device that no lookup has described is not in known_, so nobody can be using it and no
        // observer is told.
        if (it == known_.end()) return;
        device = it->second.device;
        known_.erase(it);
    }
    // Called after the block above has released mutex_, because deviceRemoved locks it again and
    // std::mutex is not recursive. A null device marks one found unusable, which was not offered
    // to anyone.
    if (device) deviceRemoved(device);
}

// The device is marked before the observers run, so they already see it disconnected. Handlers are
// copied under the lock and called outside it, which lets a handler add or remove observers or
// look up another device without a deadlock. The price is that a handler removed while the copies
// are being called may still run once.
void DeviceRegistry::deviceRemoved(const std::shared_ptr<GstCaptureDevice>& device) {
    device->markDisconnected();
    std::vector<RemovalHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [token, handler] : removalObservers_) handlers.push_back(handler);
    }
    for (const RemovalHandler& handler : handlers) handler(*device);
}

ObserverToken DeviceRegistry::addRemovalObserver(RemovalHandler handler) {
    std::lock_guard lock(mutex_);
    const ObserverToken token = nextToken_++;
    removalObservers_.emplace(token, std::move(handler));
    return token;
}

void DeviceRegistry::removeRemovalObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    removalObservers_.erase(token);
}

// Each GstDevice is described once. The result is cached even when it is null, so an unusable
// device is not probed and logged again on each lookup. The cache ignores `type`, which works
// because realDevices asks for a given device under one type only.
std::shared_ptr<GstCaptureDevice> DeviceRegistry::deviceFor(GstDevice* gstDevice, MediaType type) {
    if (const auto it = known_.find(gstDevice); it != known_.end()) return it->second.device;

    Known known{GstDeviceRef::retain(gstDevice), nullptr};
    const GlibString name(gst_device_get_display_name(gstDevice));
    const StructureRef properties = StructureRef::adopt(gst_device_get_properties(gstDevice));
    GstCaptureDevice::Description d;
    d.name = name.str();
    d.mediaType = type;
    d.kind = SourceKind::device;
    d.device = known.held;
    // The first key with a value becomes the identifier, so the order matters: a device with both
    // "object.serial" and "device.path" is known by its serial. The display name is the last
    // resort.
    for (const char* key : {"object.serial", "device.path", "api.v4l2.path", "node.name", "device.string"}) {
        d.uniqueID = stringProperty(properties.get(), key);
        if (!d.uniqueID.empty()) break;
    }
    if (d.uniqueID.empty()) d.uniqueID = d.name;

    bool usable = true;
    if (type == MediaType::video) {
        d.position = reportedPosition(properties.get());
        // A camera that reports neither front nor back, such as an external webcam, gets no
        // rotation support.
        d.rotationSupported = d.position != CameraPosition::unspecified;
        const CapsRef caps = CapsRef::adopt(gst_device_get_caps(gstDevice));
        for (CameraFormat& format : formatsFromCaps(caps.get())) {
            d.formats.push_back(std::make_shared<GstCaptureFormat>(std::move(format), false, true));
        }
        usable = !d.formats.empty() && !looksInfrared(d.name);
        if (d.formats.empty()) {
            // libcamera's own GStreamer source (0.0.3) gives sizes without frame rates, cannot be
            // asked for one, and adjusts sizes it cannot give exactly (640 × 480 becomes 636 × 480),
            // after which the stream fails to negotiate: no mode could be kept to. Such a camera
            // is offered through PipeWire's libcamera node, which states its rates.
            VELVANE_INFO("Camera “%s” left out: none of its formats gives a size with a frame rate", d.name.c_str());
        }
    } else {
        // The monitor sources of sound outputs are not microphones.
        usable = stringProperty(properties.get(), "device.class") != "monitor";
    }
    // Comes last because it creates an element; the short circuit spares that for devices already
    // ruled out.
    usable = usable && makesSource(gstDevice);
    if (usable) known.device = std::make_shared<GstCaptureDevice>(std::move(d));
    // Copied out before `known` is moved into the map on the next line.
    const auto device = known.device;
    known_.emplace(gstDevice, std::move(known));
    return device;
}

void DeviceRegistry::useCameraRemote(FileDescriptor remote) {
    if (!remote.valid()) return;
    std::lock_guard lock(mutex_);
    if (cameraRemote_.valid()) return;  // the one in use stays; this one closes
    cameraRemote_ = std::move(remote);
}

// Called with mutex_ held on each lookup for real devices, and returns at once when connected or
// when there is no remote. Either failure below resets cameraRemote_ to an invalid descriptor, so
// later lookups do not try again until useCameraRemote supplies another one.
void DeviceRegistry::connectCameraRemote() {
    if (remoteProvider_ || !cameraRemote_.valid() || source_ == CameraSource::virtualOnly) return;
    // A provider of our own: the factory hands out one shared instance, which the monitor may be
    // running already without the descriptor (and starting it again would not connect it anew).
    Ref<GstDeviceProvider> provider;
    if (GstDeviceProviderFactory* factory = gst_device_provider_factory_find("pipewiredeviceprovider")) {
        auto* loaded = GST_DEVICE_PROVIDER_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)));
        gst_object_unref(factory);
        if (loaded != nullptr) {
            const GType type = gst_device_provider_factory_get_device_provider_type(loaded);
            // A new GstObject starts with a floating reference, which the sink call turns into the
            // one held here. The factory references from the find and the load are released
            // separately.
            if (type != G_TYPE_INVALID) provider = Ref<GstDeviceProvider>::sink(GST_DEVICE_PROVIDER(g_object_new(type, nullptr)));
            gst_object_unref(loaded);
        }
    }
    // The "fd" property is checked before it is set, because g_object_set merely warns about an
    // unknown property and the provider would then start without the portal's descriptor.
    if (!provider || g_object_class_find_property(G_OBJECT_GET_CLASS(provider.get()), "fd") == nullptr) {
        g_warning("PipeWire's GStreamer device provider is missing: the portal's cameras cannot be listed");
        cameraRemote_ = FileDescriptor(-1);
        return;
    }
    // The provider and every pipewiresrc it makes connect through copies of this descriptor.
    g_object_set(provider.get(), "fd", cameraRemote_.get(), nullptr);
    remoteBus_ = std::make_unique<BusObserver>(BusRef::adopt(gst_device_provider_get_bus(provider.get())));
    remoteBus_->addFilter([this](GstMessage* message) { return monitorMessage(message); });
    // On failure the observer goes first, then the provider is released as the local variable
    // ends. remoteProvider_ is set only after a successful start, so the destructor parks only a
    // running provider.
    if (!gst_device_provider_start(provider.get())) {
        remoteBus_.reset();
        cameraRemote_ = FileDescriptor(-1);
        return;
    }
    remoteProvider_ = std::move(provider);
}

namespace {

// The name of the provider that lists a device (its parent), or "" when it has none.
std::string providerName(GstDevice* device) {
    // The parent comes with a reference of its own, which is adopted, while the factory is
    // borrowed and must not be released. The factory's name is what gets compared with texts such
    // as "v4l2deviceprovider".
    const Ref<GstObject> parent = Ref<GstObject>::adopt(gst_object_get_parent(GST_OBJECT(device)));
    if (!parent || !GST_IS_DEVICE_PROVIDER(parent.get())) return {};
    GstDeviceProviderFactory* factory = gst_device_provider_get_factory(GST_DEVICE_PROVIDER(parent.get()));
    return factory != nullptr ? std::string(GST_OBJECT_NAME(factory)) : std::string();
}

}  // namespace

// Collects the names that each provider of the monitor asks to hide and leaves the decision to the
// free function. monitor_ must not be null. `libcamera` is set as soon as the provider is named,
// even if no instance of it can be had.
std::set<std::string> DeviceRegistry::hiddenProviders(bool& libcamera) const {
    libcamera = false;
    std::vector<ProviderHiding> providers;
    const StringsRef names = StringsRef::adopt(gst_device_monitor_get_providers(monitor_.get()));
    for (gchar** name = names.get(); name != nullptr && *name != nullptr; ++name) {
        ProviderHiding entry{*name, {}};
        if (entry.provider == "libcameraprovider") libcamera = true;
        const Ref<GstDeviceProvider> provider = Ref<GstDeviceProvider>::adopt(gst_device_provider_factory_get_by_name(*name));
        if (provider) {
            const StringsRef hides = StringsRef::adopt(gst_device_provider_get_hidden_providers(provider.get()));
            for (gchar** hidden = hides.get(); hidden != nullptr && *hidden != nullptr; ++hidden) entry.hides.emplace_back(*hidden);
        }
        providers.push_back(std::move(entry));
    }
    // The namespace is needed: inside the class the plain name finds this member and hides the
    // free function.
    return gst::hiddenProviders(providers);
}

// Lists, filters and describes the devices of one type, then orders them with offeredDevices. The
// caller holds mutex_, which guards known_ and the remote's members.
std::vector<std::shared_ptr<GstCaptureDevice>> DeviceRegistry::realDevices(MediaType type) {
    std::vector<std::shared_ptr<GstCaptureDevice>> devices;
    connectCameraRemote();
    if (!monitor_ && !remoteProvider_) return devices;
    // Sandboxed, cameras are the ones the portal's remote shows and none the monitor might see;
    // the remote shows cameras only, and sound comes the usual way.
    const bool cameraFromRemote = sandboxed_ && type == MediaType::video;
    ObjectListRef list;
    if (cameraFromRemote) {
        // With no remote connected the list stays empty: a sandboxed lookup then finds no camera
        // instead of turning to the monitor.
        if (remoteProvider_) list = ObjectListRef::adopt(gst_device_provider_get_devices(remoteProvider_.get()));
    } else if (monitor_) {
        list = ObjectListRef::adopt(gst_device_monitor_get_devices(monitor_.get()));
    }
    // Left out: what another provider lists itself (see hiddenProviders).
    bool libcamera = false;
    const std::set<std::string> hidden =
        monitor_ && !cameraFromRemote ? hiddenProviders(libcamera) : std::set<std::string>();
    std::vector<std::shared_ptr<GstCaptureDevice>> found;
    std::vector<ListedDevice> listed;  // beside found, one for one
    for (GList* item = list.get(); item != nullptr; item = item->next) {
        auto* gstDevice = static_cast<GstDevice*>(item->data);
        const std::string provider = providerName(gstDevice);
        if (hidden.count(provider) != 0) continue;
        // Stands in for the wish that the free hiddenProviders passes over: with libcamera
        // running, V4L2 devices are judged one by one, so plain webcams stay and media-controller
        // nodes go.
        if (libcamera && provider == "v4l2deviceprovider") {
            const StructureRef properties = StructureRef::adopt(gst_device_get_properties(gstDevice));
            if (isMediaControllerNode(properties.get())) continue;  // libcamera lists its camera
        }
        const bool video = gst_device_has_classes(gstDevice, "Video/Source") != FALSE;
        const bool audio = gst_device_has_classes(gstDevice, "Audio/Source") != FALSE;
        // A device with both classes counts as video and is skipped for audio, so deviceFor sees
        // it under one type.
        if ((type == MediaType::video && !video) || (type == MediaType::audio && (!audio || video))) continue;
        if (auto device = deviceFor(gstDevice, type)) {
            const StructureRef properties = StructureRef::adopt(gst_device_get_properties(gstDevice));
            // Starts as FALSE because the getter leaves it untouched when the property is missing.
            gboolean isDefault = FALSE;
            if (properties) gst_structure_get_boolean(properties.get(), "is-default", &isDefault);
            found.push_back(std::move(device));
            // Pushed together with `found`, also only for usable devices, because offeredDevices
            // returns indices that must fit both vectors.
            listed.push_back({provider, stringProperty(properties.get(), "object.serial"), isDefault != FALSE});
        }
    }
    // Moving out of `found` is fine since an index appears at most once in the result.
    for (const std::size_t i : offeredDevices(listed)) devices.push_back(std::move(found[i]));
    return devices;
}

// Virtual cameras stand in only when automatic finds no real camera at all, not position by
// position: with one real camera that reports back, asking for front gives null. An unspecified
// position gives null before anything is looked up.
std::shared_ptr<GstCaptureDevice> DeviceRegistry::videoDevice(CameraPosition position) {
    if (position == CameraPosition::unspecified) return nullptr;
    std::lock_guard lock(mutex_);
    const auto real = realDevices(MediaType::video);
    const bool useReal = source_ == CameraSource::systemOnly || (source_ == CameraSource::automatic && !real.empty());
    if (!useReal) return position == CameraPosition::front ? virtualFront_ : virtualBack_;

    std::vector<CameraPosition> reported;
    for (const auto& device : real) reported.push_back(device->position());
    const PositionAssignment assigned = assignPositions(reported);
    const std::optional<std::size_t> index = position == CameraPosition::front ? assigned.front : assigned.back;
    return index ? real[*index] : nullptr;
}

std::shared_ptr<GstCaptureDevice> DeviceRegistry::audioDevice() {
    std::lock_guard lock(mutex_);
    if (source_ == CameraSource::virtualOnly) return virtualMicrophone_;
    // The microphone follows the camera: in automatic mode a machine without a usable camera gets
    // the virtual microphone even if it has a real one, so picture and sound come from the same
    // kind of source.
    if (source_ == CameraSource::automatic && realDevices(MediaType::video).empty()) return virtualMicrophone_;
    const auto real = realDevices(MediaType::audio);
    // The front entry is the system's default when one is marked, otherwise the first listed. With
    // a real camera but no microphone the result is null, not the virtual one.
    return real.empty() ? nullptr : real.front();
}

}  // namespace velvane::platform::gst
