#include "platform/gst/gst_platform.h"

#include <malloc.h>

#include "platform/gst/capture/gst_capture_session.h"
#include "platform/gst/recording/gst_movie_output.h"
#include "platform/gst/capture/virtual_camera.h"
#include "platform/posix/thread_queue.h"

namespace velvane::platform::gst {

void initializeGStreamer() {
    static const bool initialized = [] {
        gst_init(nullptr, nullptr);
        registerVirtualCameraElement();
        return true;
    }();
    (void)initialized;
}

// A player's decoded frames are large (3 MB at 1080p, 12 MB at 4K) and come and go with each
// clip opened. Left to itself the C library soon serves blocks this large from its heaps and keeps
// them when they are freed, spread over one heap per decoding thread: each clip opened would leave
// its frames' worth of memory behind. Blocks of 1 MiB and more are mapped on their own instead, and
// unmapped when freed; and a heap's free top goes back to the system past 128 KiB again (the library
// raises that bound with its own, after a recording's frames have come and gone in this process).
// A recording reuses its pictures' memory and allocates nothing that large per picture.
void mapFrameSizedBlocksOnTheirOwn() {
    static const bool set = [] {
        constexpr int kOwnMappingThreshold = 1 << 20;
        constexpr int kTrimThreshold = 128 << 10;
        return mallopt(M_MMAP_THRESHOLD, kOwnMappingThreshold) == 1 && mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    }();
    (void)set;
}

GstCapturePlatform::GstCapturePlatform(MovieOutputFactory makeOutput, CameraSource source)
    : makeOutput_(std::move(makeOutput)), registry_((initializeGStreamer(), std::make_shared<DeviceRegistry>(source))) {
    if (!makeOutput_) makeOutput_ = [] { return std::make_shared<GstMovieFileOutput>(); };
}

GstCapturePlatform::~GstCapturePlatform() = default;

DeviceRef GstCapturePlatform::defaultVideoDevice(CameraPosition position) { return registry_->videoDevice(position); }

DeviceRef GstCapturePlatform::defaultAudioDevice() { return registry_->audioDevice(); }

Result<InputRef> GstCapturePlatform::makeDeviceInput(DeviceRef device) {
    auto gstDevice = std::dynamic_pointer_cast<GstCaptureDevice>(device);
    if (!gstDevice) {
        return Error{kCaptureErrorDomain, 1, "This device can’t be used for capture.", {}};
    }
    if (!gstDevice->isConnected()) return gstDevice->disconnectedError();
    // A real device must open: try it (this is where a camera that is busy or not permitted fails).
    Result<ElementRef> element = gstDevice->makeSourceElement();
    if (!element) return element.error();
    if (gstDevice->kind() == SourceKind::device && !gstDevice->hasSources()) {
        const GstStateChangeReturn opened = gst_element_set_state(element.value().get(), GST_STATE_READY);
        gst_element_set_state(element.value().get(), GST_STATE_NULL);
        if (opened == GST_STATE_CHANGE_FAILURE) {
            const std::string what = gstDevice->mediaType() == MediaType::audio ? "microphone" : "camera";
            return Error{kCaptureErrorDomain, 1, "The " + what + " “" + gstDevice->localizedName() + "” can’t be opened.", {}};
        }
    }
    return InputRef(std::make_shared<GstDeviceInput>(std::move(gstDevice)));
}

SessionRef GstCapturePlatform::makeSession() { return GstCaptureSession::create(registry_); }

OutputRef GstCapturePlatform::makeMovieFileOutput() { return makeOutput_(); }

std::unique_ptr<SerialQueue> GstCapturePlatform::makeSerialQueue(const std::string& label) {
    return std::make_unique<ThreadSerialQueue>(label);
}

}  // namespace velvane::platform::gst
