// Which providers' cameras the device registry lists when several providers of the device monitor
// see the same machine. Test providers take the names of Debian 12's (V4L2, libcamera, PipeWire) and
// hide each other as those do; the process loads no plugin but the two its devices' elements need,
// so the real providers never run.

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTemporaryDir>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/gst/capture/device_registry.h"
#include "platform/gst/gst_platform.h"
#include "platform/gst/gst_ref.h"

using namespace velvane::platform;
using namespace velvane::platform::gst;

namespace {

constexpr const char* kV4l2 = "v4l2deviceprovider";
constexpr const char* kLibcamera = "libcameraprovider";
constexpr const char* kPipeWire = "pipewiredeviceprovider";

// A camera whose element is a live test pattern.
struct TestCamera {
    GstDevice parent;
};
struct TestCameraClass {
    GstDeviceClass parent;
};

GstElement* testCameraCreateElement(GstDevice*, const gchar* name) {
    return gst_element_factory_make("videotestsrc", name);
}

GType testCameraType() {
    static const GType type = g_type_register_static_simple(
        GST_TYPE_DEVICE, "VelvaneProviderTestCamera", sizeof(TestCameraClass),
        [](gpointer klass, gpointer) { static_cast<GstDeviceClass*>(klass)->create_element = testCameraCreateElement; },
        sizeof(TestCamera), nullptr, static_cast<GTypeFlags>(0));
    return type;
}

// The camera each provider lists: the V4L2 node, the same webcam as PipeWire's node, and a sensor
// only libcamera drives.
std::string cameraOf(const std::string& provider) {
    if (provider == kV4l2) return "Webcam (V4L2)";
    if (provider == kPipeWire) return "Webcam (PipeWire)";
    return "Sensor (libcamera)";
}

GList* testProviderProbe(GstDeviceProvider* provider) {
    const std::string name = GST_OBJECT_NAME(gst_device_provider_get_factory(provider));
    const CapsRef caps = CapsRef::adopt(gst_caps_from_string("video/x-raw,format=I420,width=640,height=480,framerate=30/1"));
    const StructureRef properties = StructureRef::adopt(gst_structure_new_empty("properties"));
    auto* device = static_cast<GstDevice*>(g_object_new(testCameraType(), "display-name", cameraOf(name).c_str(),
                                                        "device-class", "Video/Source", "caps", caps.get(),
                                                        "properties", properties.get(), nullptr));
    return g_list_append(nullptr, device);
}

// Each start adds the provider's camera (a stop lets go of its devices).
gboolean testProviderStart(GstDeviceProvider* provider) {
    GList* devices = testProviderProbe(provider);
    for (GList* item = devices; item != nullptr; item = item->next) {
        gst_device_provider_device_add(provider, static_cast<GstDevice*>(item->data));
    }
    g_list_free(devices);
    return TRUE;
}

void testProviderStop(GstDeviceProvider*) {}

GType registerProvider(const char* name, const char* typeName) {
    const GType type = g_type_register_static_simple(
        GST_TYPE_DEVICE_PROVIDER, typeName, sizeof(GstDeviceProviderClass),
        [](gpointer klass, gpointer) {
            auto* providerClass = static_cast<GstDeviceProviderClass*>(klass);
            providerClass->probe = testProviderProbe;
            providerClass->start = testProviderStart;
            providerClass->stop = testProviderStop;
            gst_device_provider_class_set_static_metadata(providerClass, "Velvane test provider", "Source/Video",
                                                          "A camera for tests", "Velvane");
        },
        sizeof(GstDeviceProvider), nullptr, static_cast<GTypeFlags>(0));
    gst_device_provider_register(nullptr, name, GST_RANK_PRIMARY, type);
    return type;
}

Ref<GstDeviceProvider> provider(const char* name) {
    return Ref<GstDeviceProvider>::adopt(gst_device_provider_factory_get_by_name(name));
}

// Only the providers named take part; each hides what its real namesake hides.
void useProviders(const std::set<std::string>& names) {
    for (const char* name : {kV4l2, kLibcamera, kPipeWire}) {
        const Ref<GstPluginFeature> feature =
            Ref<GstPluginFeature>::adopt(gst_registry_lookup_feature(gst_registry_get(), name));
        ASSERT_TRUE(feature) << name;
        gst_plugin_feature_set_rank(feature.get(), names.count(name) != 0 ? GST_RANK_PRIMARY : GST_RANK_NONE);
    }
    gst_device_provider_hide_provider(provider(kLibcamera).get(), kV4l2);
    gst_device_provider_hide_provider(provider(kPipeWire).get(), kV4l2);
}

struct ProviderCase {
    const char* name;
    std::set<std::string> providers;
    std::set<std::string> listed;  // the cameras serving the rear and the front
};

void PrintTo(const ProviderCase& c, std::ostream* os) { *os << c.name; }

class DeviceProviders : public ::testing::TestWithParam<ProviderCase> {};

TEST_P(DeviceProviders, EveryCameraListedOnce) {
    const ProviderCase& c = GetParam();
    useProviders(c.providers);
    std::set<std::string> listed;
    {
        DeviceRegistry registry(CameraSource::systemOnly);
        for (CameraPosition position : {CameraPosition::back, CameraPosition::front}) {
            if (const auto device = registry.videoDevice(position)) listed.insert(device->localizedName());
        }
    }
    EXPECT_EQ(listed, c.listed);
}

INSTANTIATE_TEST_SUITE_P(
    Debian12, DeviceProviders,
    ::testing::Values(
        ProviderCase{"v4l2_alone", {kV4l2}, {"Webcam (V4L2)"}},
        // libcamera's provider asks to hide V4L2's, but does not drive this webcam.
        ProviderCase{"libcamera_installed", {kV4l2, kLibcamera}, {"Webcam (V4L2)", "Sensor (libcamera)"}},
        // PipeWire lists the webcam as its own node: not twice.
        ProviderCase{"pipewire_running", {kV4l2, kPipeWire}, {"Webcam (PipeWire)"}},
        ProviderCase{"pipewire_and_libcamera", {kV4l2, kLibcamera, kPipeWire}, {"Webcam (PipeWire)", "Sensor (libcamera)"}}),
    [](const ::testing::TestParamInfo<ProviderCase>& param) { return std::string(param.param.name); });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A registry of this run that knows only the plugins the test cameras' elements come from.
    QTemporaryDir plugins;
    const std::filesystem::path system = VELVANE_GST_PLUGINS_DIR;
    for (const char* plugin : {"libgstcoreelements.so", "libgstvideotestsrc.so"}) {
        std::filesystem::create_symlink(system / plugin, std::filesystem::path(plugins.path().toStdString()) / plugin);
    }
    ::setenv("GST_PLUGIN_SYSTEM_PATH_1_0", plugins.path().toUtf8().constData(), 1);
    ::setenv("GST_REGISTRY_1_0", (plugins.path() + QStringLiteral("/registry.bin")).toUtf8().constData(), 1);
    ::unsetenv("GST_PLUGIN_PATH_1_0");
    ::unsetenv("GST_PLUGIN_PATH");
    ::unsetenv("GST_PLUGIN_FEATURE_RANK");
    initializeGStreamer();
    registerProvider(kV4l2, "VelvaneTestV4l2Provider");
    registerProvider(kLibcamera, "VelvaneTestLibcameraProvider");
    registerProvider(kPipeWire, "VelvaneTestPipeWireProvider");
    return RUN_ALL_TESTS();
}
