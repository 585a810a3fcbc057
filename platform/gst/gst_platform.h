#pragma once

// The GStreamer capture platform: real cameras and microphones through the device monitor, or the
// built-in virtual camera and microphone (VELVANE_CAMERA, see device_registry.h).

#include <functional>
#include <memory>
#include <string>

#include "platform/capture.h"
#include "platform/posix/file_manager.h"
#include "platform/gst/capture/device_registry.h"

namespace velvane::platform::gst {

// Initialises GStreamer once per process and registers the virtual camera element.
void initializeGStreamer();

// For a process that plays clips (the window): the C library maps blocks of a decoded frame's size
// on their own, so that they go back to the system when freed. Call once, from the process's entry,
// before the first player; a process that only records keeps the library's own policy.
void mapFrameSizedBlocksOnTheirOwn();

class GstCapturePlatform final : public CapturePlatform {
public:
    // Makes the movie-file output that makeMovieFileOutput hands out; without one, the GStreamer
    // movie output (GstMovieFileOutput). Tests pass their own.
    using MovieOutputFactory = std::function<OutputRef()>;

    explicit GstCapturePlatform(MovieOutputFactory makeOutput = {}, CameraSource source = cameraSourceFromEnvironment());
    ~GstCapturePlatform() override;
    GstCapturePlatform(const GstCapturePlatform&) = delete;
    GstCapturePlatform& operator=(const GstCapturePlatform&) = delete;

    [[nodiscard]] DeviceRef defaultVideoDevice(CameraPosition position) override;
    [[nodiscard]] DeviceRef defaultAudioDevice() override;
    Result<InputRef> makeDeviceInput(DeviceRef device) override;
    SessionRef makeSession() override;
    OutputRef makeMovieFileOutput() override;
    std::unique_ptr<SerialQueue> makeSerialQueue(const std::string& label) override;
    FileManager& fileManager() override { return files_; }

    [[nodiscard]] DeviceRegistry& devices() { return *registry_; }

private:
    MovieOutputFactory makeOutput_;
    std::shared_ptr<DeviceRegistry> registry_;
    LocalFileManager files_;
};

}  // namespace velvane::platform::gst
