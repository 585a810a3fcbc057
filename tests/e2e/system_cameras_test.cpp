// The machine's own cameras, as the device monitor reports them, driven through RecorderState on the
// real GStreamer platform. A device provider of this test stands in for the system's (V4L2,
// PipeWire): a USB webcam that only delivers JPEG pictures and reports no location, a sensor that
// reports it faces the front and delivers raw pictures, and a microphone. The system's own providers
// are kept out, so the test sees the same devices on every machine.

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>

#include "engine/capture_engine.h"
#include "platform/gst/capture/gst_device.h"
#include "platform/gst/gst_platform.h"
#include "platform/gst/capture/gst_capture_session.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/system_services.h"
#include "state/recorder_state.h"
#include "tests/e2e/run_event_loop.h"
#include "tests/platform/recording_probe.h"

using velvane::state::RecorderState;
using namespace velvane;
using namespace velvane::platform::gst;
using velvane::testing::runFor;
using velvane::testing::runUntil;

namespace velvane::engine {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// VideoMode. A failed comparison then reads 1280x720@30 instead of a dump of bytes.
void PrintTo(const VideoMode& mode, std::ostream* os) { *os << mode.size.width << "x" << mode.size.height << "@" << mode.fps; }
}  // namespace velvane::engine

namespace {

// These names are also keys: `unplug` finds a device by its display name, and the tests compare
// them with what the platform reports.
constexpr const char* kWebcam = "Test USB Webcam";
constexpr const char* kSensor = "Test Front Sensor";
constexpr const char* kMicrophone = "Test Microphone";

// ---------------------------------------------------------------------------------------------
// A device whose element is a small source bin described in gst-launch syntax.

struct TestDevice {
    // Has to stay the first member: GObject treats the instance as its parent type, and the casts
    // from GstDevice* to TestDevice* rely on both having the same address.
    GstDevice parent;
    // A copy owned by the device, made in `makeDevice` and freed in `testDeviceFinalize`.
    gchar* source;
    std::atomic<bool> unplugged;  // no element can be made for it any more
};

// Adds nothing, but GObject needs a class size at least as large as the parent's to register the
// type.
struct TestDeviceClass {
    GstDeviceClass parent;
};

// Builds a new bin on each call, so one device can be opened repeatedly. Null means no element,
// either because the device was unplugged or because its description did not parse.
GstElement* testDeviceCreateElement(GstDevice* device, const gchar* name) {
    if (reinterpret_cast<TestDevice*>(device)->unplugged.load()) return nullptr;
    GError* raw = nullptr;
    // TRUE turns the unlinked pad at the end of the description into a pad of the bin. For
    // "videotestsrc ! jpegenc" that is the encoder's source pad, which makes the bin look like a
    // single camera element.
    GstElement* bin = gst_parse_bin_from_description(reinterpret_cast<TestDevice*>(device)->source, TRUE, &raw);
    if (ErrorRef::adopt(raw)) return nullptr;
    if (name != nullptr) gst_object_set_name(GST_OBJECT(bin), name);
    return bin;
}

// Peeking takes no reference and needs none: the parent class exists for as long as a class
// derived from it does.
GObjectClass* plainDeviceClass() { return static_cast<GObjectClass*>(g_type_class_peek(GST_TYPE_DEVICE)); }

// Frees what this type added and then chains up. Without the call to the parent, the name, caps
// and properties held by GstDevice would leak.
void testDeviceFinalize(GObject* object) {
    g_free(reinterpret_cast<TestDevice*>(object)->source);
    plainDeviceClass()->finalize(object);
}

void testDeviceClassInit(gpointer klass, gpointer) {
    static_cast<GstDeviceClass*>(klass)->create_element = testDeviceCreateElement;
    static_cast<GObjectClass*>(klass)->finalize = testDeviceFinalize;
}

// The static local registers the type on the first call and returns the same id afterwards;
// GObject refuses a second registration under the same name.
GType testDeviceType() {
    static const GType type =
        g_type_register_static_simple(GST_TYPE_DEVICE, "VelvaneTestDevice", sizeof(TestDeviceClass), testDeviceClassInit,
                                      sizeof(TestDevice), nullptr, static_cast<GTypeFlags>(0));
    return type;
}

// Returns a floating reference, which the provider takes over when the device is added. The object
// keeps its own hold on the caps and properties, so the local references may end with the
// function.
GstDevice* makeDevice(const char* name, const char* deviceClass, const char* caps, const char* properties,
                      const char* source) {
    const CapsRef deviceCaps = CapsRef::adopt(gst_caps_from_string(caps));
    const StructureRef deviceProperties = StructureRef::adopt(gst_structure_from_string(properties, nullptr));
    auto* device = static_cast<GstDevice*>(g_object_new(testDeviceType(), "display-name", name, "device-class",
                                                        deviceClass, "caps", deviceCaps.get(), "properties",
                                                        deviceProperties.get(), nullptr));
    // The type has no GObject property for these two fields, so they are set once the object
    // exists and before anyone else sees it.
    reinterpret_cast<TestDevice*>(device)->source = g_strdup(source);
    reinterpret_cast<TestDevice*>(device)->unplugged = false;
    return device;
}

// ---------------------------------------------------------------------------------------------
// The provider: its devices are there from the start; the test can unplug one.

std::atomic<GstDeviceProvider*> startedProvider{nullptr};

// Makes new device objects on each call. The unplugged flag belongs to one object, so it has to be
// set on the device the running provider holds, not on one from another probe.
GList* testProviderProbe(GstDeviceProvider*) {
    GList* devices = nullptr;
    // The first caps structure lists two rates and the second has one, which gives the three modes
    // the webcam is expected to offer. Its properties carry no location.
    devices = g_list_append(
        devices, makeDevice(kWebcam, "Video/Source",
                            "image/jpeg,width=1280,height=720,framerate={30/1,15/1};"
                            "image/jpeg,width=640,height=480,framerate=30/1",
                            "properties,device.path=/dev/video-test0,device.api=v4l2",
                            "videotestsrc is-live=true pattern=ball ! jpegenc"));
    // The location is what marks this device as the front camera. The serial is typed as a string
    // explicitly, because a bare 42 would be parsed as an integer.
    devices = g_list_append(
        devices, makeDevice(kSensor, "Video/Source",
                            "video/x-raw,format=YUY2,width=1280,height=720,framerate=[15/1,60/1];"
                            "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1",
                            "properties,object.serial=(string)42,api.libcamera.location=front",
                            "videotestsrc is-live=true pattern=smpte"));
    devices = g_list_append(devices, makeDevice(kMicrophone, "Audio/Source",
                                                "audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved",
                                                "properties,node.name=test-microphone,is-default=true",
                                                "audiotestsrc is-live=true wave=sine"));
    return devices;
}

gboolean testProviderStart(GstDeviceProvider* provider) {
    GList* devices = testProviderProbe(provider);
    for (GList* item = devices; item != nullptr; item = item->next) {
        gst_device_provider_device_add(provider, static_cast<GstDevice*>(item->data));
    }
    // Frees the list nodes alone: adding a device hands its floating reference to the provider,
    // which now owns it.
    g_list_free(devices);
    // A borrowed pointer for `unplug`, valid from start until `testProviderStop` clears it.
    startedProvider = provider;
    return TRUE;
}

void testProviderStop(GstDeviceProvider*) { startedProvider = nullptr; }

void testProviderClassInit(gpointer klass, gpointer) {
    auto* providerClass = static_cast<GstDeviceProviderClass*>(klass);
    providerClass->probe = testProviderProbe;
    providerClass->start = testProviderStart;
    providerClass->stop = testProviderStop;
    gst_device_provider_class_set_static_metadata(providerClass, "Velvane test devices", "Source/Video",
                                                  "Cameras and a microphone for tests", "Velvane");
}

void registerTestDevices() {
    // Only the test's devices: the system's providers rank below what the monitor looks at.
    ::setenv("GST_PLUGIN_FEATURE_RANK",
             "v4l2deviceprovider:NONE,pipewiredeviceprovider:NONE,libcameraprovider:NONE,"
             "pulsedeviceprovider:NONE,alsadeviceprovider:NONE",
             1);
    // GStreamer reads the rank variable while it initializes, so the variable has to be set before
    // this call. Registering the provider in turn needs an initialized library.
    platform::gst::initializeGStreamer();
    static const GType type =
        g_type_register_static_simple(GST_TYPE_DEVICE_PROVIDER, "VelvaneTestDeviceProvider",
                                      sizeof(GstDeviceProviderClass), testProviderClassInit,
                                      sizeof(GstDeviceProvider), nullptr, static_cast<GTypeFlags>(0));
    gst_device_provider_register(nullptr, "velvanetestdevices", GST_RANK_PRIMARY, type);
}

// Fails the running camera source inside `pipeline` as a source whose device went away does: an
// error now, and never a picture again.
void failSource(GstElement* pipeline) {
    // The walk has to be recursive because the source sits inside the bin made by
    // `testDeviceCreateElement`, not directly in the pipeline.
    const auto elements = Ref<GstIterator>::adopt(gst_bin_iterate_recurse(GST_BIN(pipeline)));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements.get(), &item) == GST_ITERATOR_OK) {
        auto* element = static_cast<GstElement*>(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory != nullptr && std::string(GST_OBJECT_NAME(factory)) == "videotestsrc") {
            const PadRef out = PadRef::adopt(gst_element_get_static_pad(element, "src"));
            // Goes in before the error is posted, so that no picture follows the error. The probe
            // is never removed and drops each buffer from then on.
            gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_BUFFER,
                              [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
            const ErrorRef error =
                ErrorRef::adopt(g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "No such device"));
            // Takes ownership of the message, while the message holds a copy of the error, so
            // `error` is still freed here. Posted from the element, it travels up through its bins
            // to the pipeline's bus.
            gst_element_post_message(element, gst_message_new_error(GST_OBJECT(element), error.get(), "unplugged"));
        }
        // Drops the reference to this element but keeps the value's type, ready for the next step
        // of the iterator.
        g_value_reset(&item);
    }
    g_value_unset(&item);
}

// Unplugs the named device; false when the provider does not have it.
bool unplug(const char* name) {
    GstDeviceProvider* provider = startedProvider.load();
    if (provider == nullptr) return false;
    bool removed = false;
    // The list carries a reference to each device, so the one being removed stays valid until the
    // list is released.
    const ObjectListRef devices = ObjectListRef::adopt(gst_device_provider_get_devices(provider));
    for (GList* item = devices.get(); item != nullptr && !removed; item = item->next) {
        auto* device = static_cast<GstDevice*>(item->data);
        if (GlibString(gst_device_get_display_name(device)).str() == name) {
            // Marked before the removal is announced: whoever reacts to the announcement by asking
            // for an element already gets null.
            reinterpret_cast<TestDevice*>(device)->unplugged = true;
            gst_device_provider_device_remove(provider, device);
            removed = true;
        }
    }
    return removed;
}

// ---------------------------------------------------------------------------------------------

// What the application puts together: the recorder state on the real platform and services.
struct Application {
    platform::QtMainQueue mainQueue;
    platform::qt::SystemServices services;
    platform::gst::GstCapturePlatform capture;
    // Built from the three members above, so it has to come after them. Members are destroyed in
    // reverse order, which ends the state while its platform and queue still exist.
    RecorderState state{capture, mainQueue, services.services()};
};

class SystemCameras : public ::testing::Test {
protected:
    SystemCameras() {
        ::setenv("XDG_DATA_HOME", home_.path().toUtf8().constData(), 1);
        ::setenv("VELVANE_CAMERA", "system", 1);
        ::unsetenv("VELVANE_DISK_RESERVE_MB");
    }

    // Prepares the state and waits for its preview.
    void prepare(RecorderState& state) {
        state.prepare();
        ASSERT_TRUE(runUntil([&] { return !state.configuring() && state.previewReady(); }))
            << state.message().toStdString();
    }

    // The wait alone is not enough, since a preview in some other mode would satisfy it too. The
    // selection is therefore compared with the mode that was asked for.
    void choose(RecorderState& state, engine::VideoMode mode) {
        state.choose(mode);
        ASSERT_TRUE(runUntil([&] { return !state.configuring() && state.previewReady(); }))
            << state.message().toStdString();
        ASSERT_EQ(state.selection(), mode);
    }

    // Waits for the phase to leave Starting, whichever way it goes, so a refused start fails at
    // once with the state's message instead of running into the timeout.
    void startRecording(RecorderState& state) {
        bool started = false;
        state.record([&](bool result) { started = result; });
        ASSERT_TRUE(runUntil([&] { return state.phase() != RecorderState::Phase::Starting; }));
        ASSERT_TRUE(started) << state.message().toStdString();
        ASSERT_EQ(state.phase(), RecorderState::Phase::Recording) << state.message().toStdString();
    }

    // GoogleTest builds a new fixture for each test, so each one gets an empty data directory of
    // its own. It is removed with the fixture, after the test body's Application is gone.
    QTemporaryDir home_;
};

// Keeps the modes and leaves out the formats they come with. Sorting makes the result comparable
// with `==`, whatever order the engine lists them in.
std::vector<engine::VideoMode> offered(const platform::DeviceRef& device) {
    std::vector<engine::VideoMode> modes;
    for (const auto& [mode, format] : engine::CaptureEngine::availableModes(*device)) modes.push_back(mode);
    engine::sortModes(modes);
    return modes;
}

// Takes its argument by value, so an expected list can be written in any order right at the
// comparison.
std::vector<engine::VideoMode> sorted(std::vector<engine::VideoMode> modes) {
    engine::sortModes(modes);
    return modes;
}

}  // namespace

TEST_F(SystemCameras, TheWebcamFillsTheRearAndTheSensorServesTheFront) {
    // Asks the platform directly, without a recorder state or an event loop, because only the
    // choice of devices and their modes matter here.
    platform::gst::GstCapturePlatform capture({}, platform::gst::CameraSource::systemOnly);
    const platform::DeviceRef back = capture.defaultVideoDevice(platform::CameraPosition::back);
    const platform::DeviceRef front = capture.defaultVideoDevice(platform::CameraPosition::front);
    const platform::DeviceRef microphone = capture.defaultAudioDevice();
    ASSERT_TRUE(back && front && microphone);
    EXPECT_EQ(back->localizedName(), kWebcam);
    EXPECT_EQ(front->localizedName(), kSensor);
    EXPECT_EQ(microphone->localizedName(), kMicrophone);

    // Desktop pictures are not turned sideways; a phone-mounted sensor's may be.
    const auto webcam = std::dynamic_pointer_cast<platform::gst::GstCaptureDevice>(back);
    const auto sensor = std::dynamic_pointer_cast<platform::gst::GstCaptureDevice>(front);
    ASSERT_TRUE(webcam && sensor);
    EXPECT_FALSE(webcam->rotationSupported());
    EXPECT_TRUE(sensor->rotationSupported());

    EXPECT_EQ(offered(back), sorted({{{1280, 720}, 30}, {{1280, 720}, 15}, {{640, 480}, 30}}));
    // The range offers the common rates it holds.
    std::vector<engine::VideoMode> sensorModes{{{640, 480}, 30}};
    // Both ends of the 15 to 60 range count, which gives seven rates at 1280x720 and, with the
    // 640x480 mode, eight in all.
    for (int fps : {15, 24, 25, 30, 48, 50, 60}) sensorModes.push_back({{1280, 720}, fps});
    EXPECT_EQ(offered(front), sorted(sensorModes));
}

TEST_F(SystemCameras, RecordsFromTheJpegWebcamAndTheFrontSensor) {
    Application app;
    RecorderState& state = app.state;
    prepare(state);
    ASSERT_EQ(state.position(), platform::CameraPosition::back);

    struct Take {
        platform::CameraPosition position;
        engine::VideoMode mode;
        bool sound;
        bool turned;  // recorded upright for a phone held upright
    };
    // Between them the takes cover JPEG and raw pictures, sound and silence, and a rate picked out
    // of a range: 24 fps is not spelled out in the sensor's caps.
    const Take takes[] = {{platform::CameraPosition::back, {{1280, 720}, 30}, true, false},
                          {platform::CameraPosition::front, {{1280, 720}, 24}, false, true}};
    for (const Take& take : takes) {
        SCOPED_TRACE(take.position == platform::CameraPosition::back ? "webcam" : "sensor");
        // The state starts on the back camera, so the first take skips this and the second one
        // switches within the running session.
        if (state.position() != take.position) {
            state.selectCamera(take.position);
            ASSERT_TRUE(runUntil([&] { return !state.configuring() && state.previewReady(); }))
                << state.message().toStdString();
        }
        // Has to follow the switch, since the cameras offer different modes: 1280x720 at 24 fps
        // exists on the sensor and not on the webcam.
        choose(state, take.mode);
        state.setSound(take.sound);
        startRecording(state);
        runFor(1500);
        state.stop(false);
        ASSERT_TRUE(runUntil([&] { return state.phase() == RecorderState::Phase::Ready; }));
        EXPECT_FALSE(state.recordingError()) << state.recordingError()->toStdString();
        ASSERT_FALSE(state.clips().empty());

        const auto movie = velvane::testing::probeMovie(state.clips().front().url);
        ASSERT_TRUE(movie.ok) << movie.error;
        const auto video = movie.stream("video");
        ASSERT_TRUE(video);
        EXPECT_EQ(video->codec, "h264");
        EXPECT_EQ(video->width, take.mode.size.width);
        // Holds for the turned take as well: its pictures are stored as 1280x720, and the turn is
        // reported separately as a rotation.
        EXPECT_EQ(video->height, take.mode.size.height);
        EXPECT_EQ(video->frameRate, std::to_string(take.mode.fps) + "/1");
        EXPECT_GE(video->duration, 1.0);  // about a second and a half, whatever the machine's load
        EXPECT_LE(video->duration, 3.0);
        EXPECT_EQ(movie.count("audio"), take.sound ? 1 : 0);
        if (take.turned) {
            ASSERT_TRUE(video->rotation);
            // Either direction passes; what counts is a quarter turn.
            EXPECT_EQ(std::abs(*video->rotation), 90.0);
        } else {
            // A missing rotation and one of zero both mean upright.
            EXPECT_FALSE(video->rotation && *video->rotation != 0.0);
        }
    }
    EXPECT_EQ(state.clips().size(), 2u);
}

TEST_F(SystemCameras, UnpluggingTheCameraMidRecordingSavesWhatWasRecorded) {
    Application app;
    RecorderState& state = app.state;
    prepare(state);
    choose(state, {{640, 480}, 30});
    startRecording(state);
    runFor(1500);

    // The interruption stops the recording like a tap on Stop: finished and kept.
    auto* tap = dynamic_cast<platform::gst::GstCaptureSession*>(state.engine().session().get());
    ASSERT_NE(tap, nullptr);
    // Unplugged first, so that a session reacting to the error by asking for a new element gets
    // none. The other way round, a fresh working source could take over.
    ASSERT_TRUE(unplug(kWebcam));
    failSource(tap->pipeline());
    // Nothing here calls `stop`; the state has to reach Ready through the interruption alone.
    ASSERT_TRUE(runUntil([&] { return state.phase() == RecorderState::Phase::Ready; }));
    ASSERT_EQ(state.clips().size(), 1u) << state.message().toStdString();
    const auto movie = velvane::testing::probeMovie(state.clips().front().url, true);
    ASSERT_TRUE(movie.ok) << movie.error;
    ASSERT_TRUE(movie.stream("video"));
    // 1500 ms at 30 fps is about 45 pictures, so 30 leaves room for a slow start and for what is
    // lost at the cut. Counting decoded pictures shows that the saved file can really be read.
    EXPECT_GE(movie.stream("video")->decodedFrames, 30);
}

TEST_F(SystemCameras, RecordAfterTheCameraWentAwayReportsItInsteadOfHanging) {
    Application app;
    RecorderState& state = app.state;
    prepare(state);
    auto* tap = dynamic_cast<platform::gst::GstCaptureSession*>(state.engine().session().get());
    ASSERT_NE(tap, nullptr);

    // Unplugged while only the preview runs: the source fails and never delivers again. The status
    // line says so at once and Record goes off; a Record asked for all the same is refused at once
    // instead of waiting for a camera that is gone.
    ASSERT_TRUE(unplug(kWebcam));
    failSource(tap->pipeline());
    ASSERT_TRUE(runUntil([&] { return !state.previewReady(); }, 10000)) << "Record stays on";
    EXPECT_EQ(state.message().toStdString(), "The selected camera or recording format isn’t available.");

    // Starts out true, so the check below also fails if the callback is never called.
    bool started = true;
    state.record([&](bool ok) { started = ok; });
    // Checked without running the event loop in between, so the refusal has to arrive inside the
    // call to `record`.
    EXPECT_FALSE(started);
    EXPECT_EQ(state.phase(), RecorderState::Phase::Ready);
    // Lets queued events run for half a second, to catch a recording that starts late in spite of
    // the refusal.
    runFor(500);
    EXPECT_EQ(state.phase(), RecorderState::Phase::Ready);
    EXPECT_TRUE(state.clips().empty());
}

int main(int argc, char** argv) {
    // Has to exist before the first test: `runUntil` processes Qt events, and the state's
    // callbacks arrive through that loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Done once for the process and before any test creates a platform, so the test's provider is
    // known by the time devices are looked up.
    registerTestDevices();
    return RUN_ALL_TESTS();
}
