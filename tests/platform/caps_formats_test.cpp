// Caps of real cameras turned into capture formats, and the rules that pick which camera serves
// which position. No device and no pipeline: caps are parsed from their text form.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/gst/capture/caps_formats.h"
#include "platform/gst/capture/device_registry.h"
#include "platform/gst/capture/gst_device.h"
#include "platform/gst/gst_ref.h"

namespace velvane::platform::gst {
namespace {

class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gst_init(nullptr, nullptr); }
};
const auto* const kGst = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

constexpr FrameEncoding raw = FrameEncoding::raw;
constexpr FrameEncoding jpeg = FrameEncoding::jpeg;

RateRange fixed(std::int32_t num, std::int32_t den = 1) { return {{num, den}, {num, den}}; }
RateRange span(Fraction lo, Fraction hi) { return {lo, hi}; }

std::string describe(const std::vector<CameraFormat>& formats) {
    std::string out;
    for (const CameraFormat& f : formats) {
        out += std::to_string(f.width) + "x" + std::to_string(f.height) + (f.encoding == jpeg ? " jpeg" : " raw") + " [";
        for (const RateRange& r : f.rates) {
            out += " " + std::to_string(r.min.num) + "/" + std::to_string(r.min.den) + "-" + std::to_string(r.max.num) +
                   "/" + std::to_string(r.max.den);
        }
        out += " ]\n";
    }
    return out;
}

struct CapsCase {
    const char* name;
    const char* caps;
    std::vector<CameraFormat> expected;
};

class CapsToFormats : public ::testing::TestWithParam<CapsCase> {};

TEST_P(CapsToFormats, GivesOneFormatPerSizeAndVariant) {
    const CapsCase& c = GetParam();
    std::vector<CameraFormat> formats = formatsFromCaps(std::string_view(c.caps));
    for (CameraFormat& f : formats) f.pixelFormats.clear();  // what they are for: CapsForFormat below
    EXPECT_EQ(formats, c.expected) << "got:\n" << describe(formats) << "expected:\n" << describe(c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    RealCameras, CapsToFormats,
    ::testing::Values(
        // A USB webcam over V4L2: raw sizes with rate lists, larger sizes fast only as JPEG. Raw
        // formats come first, JPEG-only sizes stay (they are decoded).
        CapsCase{"usb_webcam",
                 "video/x-raw, format=(string)YUY2, width=(int)1920, height=(int)1080, "
                 "pixel-aspect-ratio=(fraction)1/1, framerate=(fraction)5/1; "
                 "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720, "
                 "pixel-aspect-ratio=(fraction)1/1, framerate=(fraction){ 10/1, 15/2, 5/1 }; "
                 "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
                 "pixel-aspect-ratio=(fraction)1/1, framerate=(fraction){ 30/1, 15/1 }; "
                 "image/jpeg, width=(int)1920, height=(int)1080, pixel-aspect-ratio=(fraction)1/1, "
                 "framerate=(fraction){ 30/1, 24/1, 15/1 }; "
                 "image/jpeg, width=(int)2560, height=(int)1440, pixel-aspect-ratio=(fraction)1/1, "
                 "framerate=(fraction)30/1",
                 {{1920, 1080, raw, {fixed(5)}},
                  {1280, 720, raw, {fixed(10), fixed(15, 2), fixed(5)}},
                  {640, 480, raw, {fixed(30), fixed(15)}},
                  {1920, 1080, jpeg, {fixed(30), fixed(24), fixed(15)}},
                  {2560, 1440, jpeg, {fixed(30)}}}},
        // A camera that only sends JPEG: every size is a (decoded) JPEG format.
        CapsCase{"mjpeg_only",
                 "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction)30/1; "
                 "image/jpeg, width=(int)640, height=(int)480, framerate=(fraction){ 30/1, 60/1 }",
                 {{1280, 720, jpeg, {fixed(30)}}, {640, 480, jpeg, {fixed(30), fixed(60)}}}},
        // NTSC-style rates stay exact fractions.
        CapsCase{"ntsc_rates",
                 "video/x-raw, format=(string)NV12, width=(int)1920, height=(int)1080, "
                 "framerate=(fraction){ 30000/1001, 60000/1001 }",
                 {{1920, 1080, raw, {fixed(30000, 1001), fixed(60000, 1001)}}}},
        // Several pixel formats of one size are one raw format; the same range is kept once.
        CapsCase{"pixel_formats_merge",
                 "video/x-raw, format=(string){ YUY2, NV12 }, width=(int)1280, height=(int)720, "
                 "framerate=(fraction)30/1; "
                 "video/x-raw, format=(string)NV12, width=(int)1280, height=(int)720, framerate=(fraction)60/1",
                 {{1280, 720, raw, {fixed(30), fixed(60)}}}},
        // A continuous range, as libcamera and PipeWire report them, including a size range: the
        // standard sizes inside it, each with the range.
        CapsCase{"ranges",
                 "video/x-raw, format=(string)NV12, width=(int)[ 320, 2592 ], height=(int)[ 240, 1944 ], "
                 "framerate=(fraction)[ 1/1, 60/1 ]",
                 {{640, 480, raw, {span({1, 1}, {60, 1})}},
                  {1280, 720, raw, {span({1, 1}, {60, 1})}},
                  {1920, 1080, raw, {span({1, 1}, {60, 1})}},
                  {2560, 1440, raw, {span({1, 1}, {60, 1})}}}},
        // Odd sizes are kept exactly as reported, unswapped.
        CapsCase{"odd_sizes",
                 "video/x-raw, format=(string)YUY2, width=(int)1366, height=(int)768, framerate=(fraction)25/1; "
                 "video/x-raw, format=(string)YUY2, width=(int)176, height=(int)144, framerate=(fraction)15/1; "
                 "video/x-raw, format=(string)YUY2, width=(int)480, height=(int)640, framerate=(fraction)30/1",
                 {{1366, 768, raw, {fixed(25)}}, {176, 144, raw, {fixed(15)}}, {480, 640, raw, {fixed(30)}}}},
        // An open top ("any rate") is capped at the highest rate the catalogue knows; a range that
        // starts at 0 keeps its 0; caps without a rate allow any rate.
        CapsCase{"open_ranges",
                 "video/x-raw, format=(string)NV12, width=(int)1920, height=(int)1080, "
                 "framerate=(fraction)[ 0/1, 2147483647/1 ]; "
                 "video/x-raw, format=(string)NV12, width=(int)1280, height=(int)720",
                 {{1920, 1080, raw, {span({0, 1}, {240, 1})}}, {1280, 720, raw, {span({0, 1}, {240, 1})}}}},
        // Infrared face-login sensors deliver greyscale only: no formats at all.
        CapsCase{"infrared_only",
                 "video/x-raw, format=(string)GRAY8, width=(int)640, height=(int)360, framerate=(fraction)15/1; "
                 "video/x-raw, format=(string)GRAY16_LE, width=(int)400, height=(int)400, framerate=(fraction)30/1",
                 {}},
        // What the session cannot use is skipped: a variable rate (0/1), other encodings, other
        // memory types; invalid caps give nothing.
        CapsCase{"unusable",
                 "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, framerate=(fraction)0/1; "
                 "video/x-h264, width=(int)1920, height=(int)1080, framerate=(fraction)30/1; "
                 "video/x-raw(memory:DMABuf), format=(string)NV12, width=(int)1920, height=(int)1080, "
                 "framerate=(fraction)30/1; "
                 "video/x-bayer, format=(string)rggb, width=(int)1920, height=(int)1080, framerate=(fraction)30/1",
                 {}},
        CapsCase{"not_caps", "this is not caps, width=[", {}}),
    [](const ::testing::TestParamInfo<CapsCase>& param) { return std::string(param.param.name); });

TEST(FrameRateRange, KeepsExactDurationsOfFixedNtscRates) {
    const FrameRateRange r = frameRateRange(fixed(30000, 1001));
    EXPECT_EQ(r.minFrameDuration.value, 1001);
    EXPECT_EQ(r.minFrameDuration.timescale, 30000);
    EXPECT_EQ(r.minFrameDuration, r.maxFrameDuration);
    EXPECT_NE(r.minFrameDuration, (MediaTime{1, 30}));
    EXPECT_DOUBLE_EQ(r.minFrameRate, 30000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(r.maxFrameRate, 30000.0 / 1001.0);
}

TEST(FrameRateRange, MapsTheFastestRateToTheShortestDuration) {
    const FrameRateRange r = frameRateRange(span({1, 1}, {60, 1}));
    EXPECT_EQ(r.minFrameDuration, (MediaTime{1, 60}));
    EXPECT_EQ(r.maxFrameDuration, (MediaTime{1, 1}));
    EXPECT_DOUBLE_EQ(r.minFrameRate, 1.0);
    EXPECT_DOUBLE_EQ(r.maxFrameRate, 60.0);
}

TEST(FrameRateRange, RangeFromZeroHasNoLongestDuration) {
    const FrameRateRange r = frameRateRange(span({0, 1}, {30, 1}));
    EXPECT_EQ(r.minFrameRate, 0.0);
    EXPECT_GT(r.maxFrameDuration, (MediaTime{3600, 1}));
    EXPECT_EQ(r.minFrameDuration, (MediaTime{1, 30}));
}

TEST(CapsForFormat, AsksForTheSizeVariantAndExactRate) {
    EXPECT_EQ(capsForFormat({1920, 1080, raw, {}}, {30000, 1001}),
              "video/x-raw, width=(int)1920, height=(int)1080, framerate=(fraction)30000/1001");
    EXPECT_EQ(capsForFormat({1280, 720, jpeg, {}}, {30, 1}),
              "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction)30/1");
    // The text must be valid caps that GStreamer reads back to the same values.
    const CapsRef caps = CapsRef::adopt(gst_caps_from_string(capsForFormat({640, 480, raw, {}}, {15, 2}).c_str()));
    ASSERT_TRUE(caps);
    gint num = 0;
    gint den = 0;
    ASSERT_TRUE(gst_structure_get_fraction(gst_caps_get_structure(caps.get(), 0), "framerate", &num, &den));
    EXPECT_EQ(num, 15);
    EXPECT_EQ(den, 2);
}

// A webcam whose sizes come in several pixel formats: the camera is asked for the pixel format that
// offers the chosen rate, so it never has to pick one itself (and pick again later).
TEST(CapsForFormat, NamesThePixelFormatThatOffersTheRate) {
    const std::vector<CameraFormat> formats = formatsFromCaps(std::string_view(
        "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, framerate=(fraction){ 30/1, 15/1 }; "
        "video/x-raw, format=(string)NV12, width=(int)640, height=(int)480, framerate=(fraction)[ 1/1, 60/1 ]; "
        "image/jpeg, width=(int)640, height=(int)480, framerate=(fraction)30/1"));
    ASSERT_EQ(formats.size(), 2u);
    // 30 and 15 come in both pixel formats; 60 and 24 only in NV12.
    struct Case {
        Fraction rate;
        std::vector<std::string> offeredBy;
    };
    for (const Case& c : {Case{{30, 1}, {"YUY2", "NV12"}}, Case{{15, 1}, {"YUY2", "NV12"}}, Case{{60, 1}, {"NV12"}},
                          Case{{24, 1}, {"NV12"}}}) {
        const std::string caps = capsForFormat(formats[0], c.rate);
        const bool named = std::any_of(c.offeredBy.begin(), c.offeredBy.end(), [&](const std::string& f) {
            return caps.find("format=(string)" + f + ",") != std::string::npos;
        });
        EXPECT_TRUE(named) << c.rate.num << "/" << c.rate.den << ": " << caps;
    }
    EXPECT_EQ(capsForFormat(formats[1], {30, 1}), "image/jpeg, width=(int)640, height=(int)480, framerate=(fraction)30/1");
    // The caps are fixed: exactly one format for the camera to deliver.
    const CapsRef caps = CapsRef::adopt(gst_caps_from_string(capsForFormat(formats[0], {60, 1}).c_str()));
    ASSERT_TRUE(caps);
    EXPECT_TRUE(gst_caps_is_fixed(caps.get()));
}

TEST(RateOfDuration, InvertsAndReduces) {
    EXPECT_EQ(rateOfDuration({1, 30}), (Fraction{30, 1}));
    EXPECT_EQ(rateOfDuration({1001, 30000}), (Fraction{30000, 1001}));
    EXPECT_EQ(rateOfDuration({2, 60}), (Fraction{30, 1}));
    EXPECT_EQ(rateOfDuration({0, 30}), (Fraction{0, 1}));
    EXPECT_EQ(rateOfDuration({std::numeric_limits<std::int64_t>::max(), 1}), (Fraction{0, 1}));
}

// ---------------------------------------------------------------------------------------------

constexpr CameraPosition back = CameraPosition::back;
constexpr CameraPosition front = CameraPosition::front;
constexpr CameraPosition none = CameraPosition::unspecified;

struct PositionCase {
    const char* name;
    std::vector<CameraPosition> reported;
    std::optional<std::size_t> back;
    std::optional<std::size_t> front;
};

class Positions : public ::testing::TestWithParam<PositionCase> {};

TEST_P(Positions, LocatedCamerasFirstThenWebcamsFillTheGaps) {
    const PositionCase& c = GetParam();
    const PositionAssignment a = assignPositions(c.reported);
    EXPECT_EQ(a.back, c.back);
    EXPECT_EQ(a.front, c.front);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Positions,
    ::testing::Values(PositionCase{"no_camera", {}, std::nullopt, std::nullopt},
                      PositionCase{"phone", {front, back}, 1, 0},
                      PositionCase{"rear_sensor_only", {back}, 0, std::nullopt},
                      PositionCase{"one_webcam_serves_both", {none}, 0, 0},
                      PositionCase{"two_webcams", {none, none}, 0, 1},
                      PositionCase{"webcam_fills_front", {back, none}, 0, 1},
                      PositionCase{"webcam_fills_rear", {none, front}, 0, 1},
                      PositionCase{"located_win_over_webcams", {none, none, back, front}, 2, 3},
                      PositionCase{"first_located_wins", {back, back, front, front}, 0, 2}),
    [](const ::testing::TestParamInfo<PositionCase>& param) { return std::string(param.param.name); });

// The monitor's providers as Debian 12 ships them: PipeWire's hides V4L2's (it lists the webcams
// itself, through its V4L2 monitor); libcamera's hides V4L2's too, yet lists only the cameras it has
// a pipeline handler for (not vivid, not most webcams on a desktop).
struct HidingCase {
    const char* name;
    std::vector<ProviderHiding> providers;
    std::set<std::string> hidden;
};

void PrintTo(const HidingCase& c, std::ostream* os) { *os << c.name; }

class ProviderHidingRules : public ::testing::TestWithParam<HidingCase> {};

TEST_P(ProviderHidingRules, LibcameraDoesNotHideV4l2) {
    EXPECT_EQ(hiddenProviders(GetParam().providers), GetParam().hidden);
}

const ProviderHiding v4l2{"v4l2deviceprovider", {}};
const ProviderHiding pipewire{"pipewiredeviceprovider", {"v4l2deviceprovider", "pulsedeviceprovider"}};
const ProviderHiding libcamera{"libcameraprovider", {"v4l2deviceprovider"}};
const ProviderHiding pulse{"pulsedeviceprovider", {}};

INSTANTIATE_TEST_SUITE_P(
    Debian12, ProviderHidingRules,
    ::testing::Values(HidingCase{"v4l2_alone", {v4l2}, {}},
                      HidingCase{"v4l2_and_libcamera", {libcamera, v4l2}, {}},
                      HidingCase{"pipewire_hides_v4l2_and_pulse", {pipewire, v4l2, pulse}, {"v4l2deviceprovider", "pulsedeviceprovider"}},
                      HidingCase{"pipewire_and_libcamera", {libcamera, pipewire, v4l2}, {"v4l2deviceprovider", "pulsedeviceprovider"}},
                      HidingCase{"libcamera_hides_others", {ProviderHiding{"libcameraprovider", {"v4l2deviceprovider", "other"}}}, {"other"}},
                      HidingCase{"v4l2_hides_libcamera", {ProviderHiding{"v4l2deviceprovider", {"libcameraprovider"}}, libcamera}, {"libcameraprovider"}},
                      HidingCase{"none_hides_itself", {ProviderHiding{"pipewiredeviceprovider", {"pipewiredeviceprovider"}}}, {}}),
    [](const ::testing::TestParamInfo<HidingCase>& param) { return std::string(param.param.name); });

// Microphones as the monitor lists them, in its order, under PipeWire with and without its
// PulseAudio server (which lists every PipeWire source again, with the node's serial, and alone
// marks the default), and under a PulseAudio daemon.
struct OfferCase {
    const char* name;
    std::vector<ListedDevice> listed;
    std::vector<std::size_t> offered;
};

void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.name; }

class OfferedDevices : public ::testing::TestWithParam<OfferCase> {};

TEST_P(OfferedDevices, PipeWireNodesWinOverTheirPulseAudioTwins) {
    EXPECT_EQ(offeredDevices(GetParam().listed), GetParam().offered);
}

const char* const kPw = "pipewiredeviceprovider";
const char* const kPulse = "pulsedeviceprovider";

INSTANTIATE_TEST_SUITE_P(
    Microphones, OfferedDevices,
    ::testing::Values(OfferCase{"pipewire_alone", {{kPw, "33", false}, {kPw, "40", false}}, {0, 1}},
                      // The clapperboard's microphone as both servers list it: the node, made the default.
                      OfferCase{"pulse_twin_left_out", {{kPw, "33", false}, {kPulse, "33", true}}, {0}},
                      OfferCase{"twin_listed_first", {{kPulse, "33", true}, {kPw, "33", false}}, {1}},
                      // The default is the second node: it comes first, by its twin's mark.
                      OfferCase{"default_by_twin",
                                {{kPw, "33", false}, {kPw, "40", false}, {kPulse, "33", false}, {kPulse, "40", true}},
                                {1, 0}},
                      // A PulseAudio source of no PipeWire node (another server, or no serial) stays.
                      OfferCase{"pulse_without_twin", {{kPw, "33", false}, {kPulse, "51", true}, {kPulse, "", false}}, {1, 0, 2}},
                      OfferCase{"pulse_daemon_alone", {{kPulse, "", false}, {kPulse, "", true}}, {1, 0}},
                      // Only the PulseAudio twin of a PipeWire node goes, not one of another provider.
                      OfferCase{"other_providers_kept", {{kPw, "7", false}, {"alsadeviceprovider", "7", false}}, {0, 1}},
                      OfferCase{"nothing", {}, {}}),
    [](const ::testing::TestParamInfo<OfferCase>& param) { return std::string(param.param.name); });

TEST(MediaControllerNode, ReadsTheNodesDeviceCaps) {
    const auto node = [](const char* text) {
        const StructureRef s = StructureRef::adopt(gst_structure_from_string(text, nullptr));
        return isMediaControllerNode(s.get());
    };
    // vimc's raw capture: video capture, streaming, I/O through the media controller.
    EXPECT_TRUE(node("props, v4l2.device.driver=(string)vimc, v4l2.device.device_caps=(uint)0x24200001"));
    // vivid as a webcam, and a UVC webcam: no media-controller I/O.
    EXPECT_FALSE(node("props, v4l2.device.driver=(string)vivid, v4l2.device.device_caps=(uint)0x05200001"));
    EXPECT_FALSE(node("props, v4l2.device.driver=(string)uvcvideo, v4l2.device.device_caps=(uint)0x04200001"));
    EXPECT_FALSE(node("props, device.path=(string)/dev/video0"));
    EXPECT_FALSE(isMediaControllerNode(nullptr));
}

TEST(ReportedPosition, ReadsLibcameraLocation) {
    const auto position = [](const char* text) {
        const StructureRef s = StructureRef::adopt(gst_structure_from_string(text, nullptr));
        return reportedPosition(s.get());
    };
    EXPECT_EQ(position("props, api.libcamera.location=(string)front"), front);
    EXPECT_EQ(position("props, api.libcamera.location=(string)back"), back);
    EXPECT_EQ(position("props, api.libcamera.location=(string)external"), none);
    EXPECT_EQ(position("props, device.path=(string)/dev/video0"), none);
    EXPECT_EQ(reportedPosition(nullptr), none);
}

TEST(CameraSourceSetting, ParsesVelvaneCamera) {
    EXPECT_EQ(parseCameraSource("virtual"), CameraSource::virtualOnly);
    EXPECT_EQ(parseCameraSource("system"), CameraSource::systemOnly);
    EXPECT_EQ(parseCameraSource("auto"), CameraSource::automatic);
    EXPECT_EQ(parseCameraSource(nullptr), CameraSource::automatic);
    EXPECT_EQ(parseCameraSource(""), CameraSource::automatic);
    EXPECT_EQ(parseCameraSource("Virtual"), CameraSource::automatic);
}

TEST(CameraSourceSetting, InASandboxTheVirtualCameraComesOnlyWhenAskedFor) {
    struct Case {
        CameraSource asked;
        bool sandboxed;
        CameraSource expected;
    };
    for (const Case& c : {Case{CameraSource::automatic, false, CameraSource::automatic},
                          Case{CameraSource::automatic, true, CameraSource::systemOnly},
                          Case{CameraSource::virtualOnly, true, CameraSource::virtualOnly},
                          Case{CameraSource::systemOnly, true, CameraSource::systemOnly},
                          Case{CameraSource::virtualOnly, false, CameraSource::virtualOnly}}) {
        EXPECT_EQ(effectiveCameraSource(c.asked, c.sandboxed), c.expected)
            << static_cast<int>(c.asked) << (c.sandboxed ? " sandboxed" : "");
    }
}

// Where a libcamera camera's id names its kernel device, the unplug check looks there; ids of other
// kinds, and anything that would lead out of /sys/devices, name none.
TEST(LibcameraKernelDevice, OnlyPlainPathsBelowTheDevicesFolder) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"platform/vimc.0 Sensor B", "/sys/devices/platform/vimc.0"},
        {"platform/soc/fe801000.csi imx219", "/sys/devices/platform/soc/fe801000.csi"},
        {"pci0000:00/0000:00:14.0/usb1/1-1", "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1"},
        {"\\_SB_.PCI0.I2C2.CAM0", std::nullopt},  // a firmware path
        {"../../etc Sensor", std::nullopt},
        {"platform/../../../etc", std::nullopt},
        {"/dev/video0", std::nullopt},
        {"platform//vimc.0", std::nullopt},
        {"platform/vimc.0/ Sensor", std::nullopt},
        {"", std::nullopt},
        {" Sensor B", std::nullopt},
        {"platform/vimc$(reboot)", std::nullopt},
    };
    for (const auto& [id, folder] : cases) EXPECT_EQ(libcameraKernelDevice(id), folder) << id;
}

}  // namespace
}  // namespace velvane::platform::gst
