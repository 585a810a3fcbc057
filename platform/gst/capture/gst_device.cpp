#include "platform/gst/capture/gst_device.h"

#include <gst/base/gstbasesrc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/gst/capture/frame_copy.h"
#include "platform/gst/capture/virtual_camera.h"

namespace velvane::platform::gst {

namespace {

enum DeviceErrorCode : std::int64_t { kCannotOpen = 1, kDisconnected = 2 };

}  // namespace

GstCaptureFormat::GstCaptureFormat(CameraFormat format, bool binned, bool movieOutput)
    : format_(std::move(format)), binned_(binned), movieOutput_(movieOutput) {
    for (const RateRange& range : format_.rates) ranges_.push_back(frameRateRange(range));
}

GstCaptureDevice::GstCaptureDevice(Description description) : d_(std::move(description)) {
    if (!d_.formats.empty()) setActiveFormat(d_.formats.front());
}

std::vector<FormatRef> GstCaptureDevice::formats() const {
    return {d_.formats.begin(), d_.formats.end()};
}

OptionalError GstCaptureDevice::lockForConfiguration() {
    if (!isConnected()) return disconnectedError();
    return std::nullopt;
}

void GstCaptureDevice::unlockForConfiguration() {}

void GstCaptureDevice::setActiveFormat(FormatRef format) {
    const auto it = std::find_if(d_.formats.begin(), d_.formats.end(),
                                 [&](const auto& own) { return own.get() == format.get(); });
    if (it == d_.formats.end()) return;
    active_ = *it;
    const std::vector<FrameRateRange> ranges = active_->videoSupportedFrameRateRanges();
    if (!ranges.empty()) minDuration_ = maxDuration_ = ranges.front().minFrameDuration;
}

Error GstCaptureDevice::disconnectedError() const {
    const std::string what = d_.mediaType == MediaType::audio ? "microphone" : "camera";
    return Error{kCaptureErrorDomain, kDisconnected, "The " + what + " “" + d_.name + "” is no longer connected.", {}};
}

std::optional<std::string> libcameraKernelDevice(std::string_view cameraId) {
    const std::string_view path = cameraId.substr(0, cameraId.find(' '));
    // A relative path of plain names below /sys/devices: no way up, no way out.
    if (path.empty() || path.front() == '/' || path.back() == '/' || path.size() > 255) return std::nullopt;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view name = path.substr(start, end - start);
        if (name.empty() || name == "." || name == "..") return std::nullopt;
        for (const char c : name) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '.' || c == '_' || c == '-' || c == ':';
            if (!plain) return std::nullopt;
        }
        start = end + 1;
    }
    return "/sys/devices/" + std::string(path);
}

namespace {

// The kernel device's folder exists but no driver is bound to it any more, or it is gone.
bool kernelDeviceLeft(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) return false;
    return ::lstat((folder + "/driver").c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

bool GstCaptureDevice::hasLeft() const {
    if (!isConnected()) return true;
    const std::string& id = d_.uniqueID;
    if (id.rfind("/dev/", 0) == 0 && ::access(id.c_str(), F_OK) != 0 && errno == ENOENT) return true;
    if (d_.kind != SourceKind::device || !d_.device) return false;
    const auto properties = Ref<GstStructure>::adopt(gst_device_get_properties(d_.device.get()));
    if (!properties) return false;
    const char* camera = gst_structure_get_string(properties.get(), "api.libcamera.path");
    if (camera == nullptr) return false;
    const std::optional<std::string> folder = libcameraKernelDevice(camera);
    return folder && kernelDeviceLeft(*folder);
}

Result<ElementRef> GstCaptureDevice::makeSourceElement() const {
    ElementRef element;
    switch (d_.kind) {
        case SourceKind::device:
            if (d_.device) element = ElementRef::sink(gst_device_create_element(d_.device.get(), nullptr));
            // Only a source can capture (the registry leaves out devices that make anything else).
            if (element && !GST_OBJECT_FLAG_IS_SET(element.get(), GST_ELEMENT_FLAG_SOURCE)) element.reset();
            // PipeWire lends its buffers from a small pool shared with the node: a picture held
            // downstream (queued for the encoder, in the encoder's hands) may starve the camera, and
            // memory inside PipeWire's own mapping goes with an unplugged node. Pictures go on as
            // lent where that is safe and are copied once otherwise (frame_copy.h); sound, tiny, is
            // copied by the source.
            if (element && g_object_class_find_property(G_OBJECT_GET_CLASS(element.get()), "always-copy") != nullptr) {
                if (d_.mediaType == MediaType::video) {
                    const PadRef out = PadRef::adopt(gst_element_get_static_pad(element.get(), "src"));
                    if (out) holdOrCopyLentPictures(out.get());
                } else {
                    g_object_set(element.get(), "always-copy", TRUE, nullptr);
                }
            }
            // Frames and sound that come without a capture time (PipeWire nodes that send no
            // header) get the time they arrived; the recording needs one on every buffer. Sources
            // that stamp their buffers themselves are not affected.
            if (element && GST_IS_BASE_SRC(element.get())) {
                gst_base_src_set_do_timestamp(GST_BASE_SRC(element.get()), TRUE);
            }
            break;
        case SourceKind::virtualCamera:
            registerVirtualCameraElement();
            element = makeElement(kVirtualCameraElement);
            if (element) {
                g_object_set(element.get(), "position", d_.position == CameraPosition::front ? "front" : "back",
                             nullptr);
            }
            break;
        case SourceKind::virtualMicrophone:
            element = makeElement("audiotestsrc");
            if (element) {
                // A quiet 440 Hz tone in 20 ms buffers.
                g_object_set(element.get(), "is-live", TRUE, "freq", 440.0, "volume", 0.1, "samplesperbuffer", 960,
                             nullptr);
            }
            break;
    }
    if (!element) {
        const std::string what = d_.mediaType == MediaType::audio ? "microphone" : "camera";
        return Error{kCaptureErrorDomain, kCannotOpen, "The " + what + " “" + d_.name + "” can’t be opened.", {}};
    }
    return element;
}

}  // namespace velvane::platform::gst
