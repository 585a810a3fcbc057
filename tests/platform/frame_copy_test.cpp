// Pictures out of a source that lends its buffers: passed on as they are while the source keeps
// enough buffers to fill and their memory outlives it; otherwise copied, with the same pictures and
// times, the source's buffer let go at once, and the copies' memory used again once every buffer
// sharing it is gone.

#include <gst/allocators/gstfdmemory.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/gst/capture/frame_copy.h"
#include "platform/gst/gst_ref.h"

namespace {

using velvane::platform::gst::BufferRef;
using velvane::platform::gst::ElementRef;
using velvane::platform::gst::PadRef;
using velvane::platform::gst::SampleRef;

struct Pipeline {
    ElementRef pipeline;
    ElementRef source;
    ElementRef sink;

    explicit Pipeline(int pictures) {
        gst_init(nullptr, nullptr);
        const std::string description = "videotestsrc name=source pattern=smpte num-buffers=" + std::to_string(pictures) +
                                        " ! video/x-raw,format=I420,width=320,height=240,framerate=30/1"
                                        " ! appsink name=sink sync=false max-buffers=1";
        pipeline = ElementRef::sink(gst_parse_launch(description.c_str(), nullptr));
        source = ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
        sink = ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    }
    ~Pipeline() { gst_element_set_state(pipeline.get(), GST_STATE_NULL); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The next picture, or null at the end (bounded: the source is not live).
    BufferRef next() {
        const SampleRef sample = SampleRef::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND));
        return sample ? BufferRef::retain(gst_sample_get_buffer(sample.get())) : BufferRef();
    }
};

std::vector<guint8> bytes(GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
    std::vector<guint8> data(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    return data;
}

const void* address(GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return nullptr;
    const void* data = map.data;
    gst_buffer_unmap(buffer, &map);
    return data;
}

// The memory of the pictures the source made (written on its streaming thread, read by the test):
// none of it may reach the sink.
struct SourceMemory {
    std::mutex mutex;
    std::set<const void*> addresses;
    [[nodiscard]] bool holds(const void* address) {
        std::lock_guard lock(mutex);
        return addresses.count(address) > 0;
    }
};

GstPadProbeReturn rememberSourceMemory(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* memory = static_cast<SourceMemory*>(data);
    const void* picture = address(GST_PAD_PROBE_INFO_BUFFER(info));
    std::lock_guard lock(memory->mutex);
    memory->addresses.insert(picture);
    return GST_PAD_PROBE_OK;
}

}  // namespace

TEST(PictureCopy, SamePicturesAndTimesInMemoryOfItsOwnThatIsUsedAgain) {
    constexpr int kPictures = 12;
    Pipeline plain(kPictures);
    Pipeline copied(kPictures);
    ASSERT_TRUE(plain.pipeline);
    ASSERT_TRUE(copied.pipeline);
    const PadRef out = PadRef::adopt(gst_element_get_static_pad(copied.source.get(), "src"));
    SourceMemory sourceMemory;
    // Added first, so it sees the source's own buffer before the copy replaces it.
    gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_BUFFER, rememberSourceMemory, &sourceMemory, nullptr);
    velvane::platform::gst::holdOrCopyLentPictures(out.get());
    gst_element_set_state(plain.pipeline.get(), GST_STATE_PLAYING);
    gst_element_set_state(copied.pipeline.get(), GST_STATE_PLAYING);

    std::set<const void*> copyMemory;
    for (int i = 0; i < kPictures; ++i) {
        const BufferRef expected = plain.next();
        const BufferRef picture = copied.next();
        ASSERT_TRUE(expected);
        ASSERT_TRUE(picture) << "picture " << i;
        EXPECT_EQ(bytes(picture.get()), bytes(expected.get())) << "picture " << i;
        EXPECT_EQ(GST_BUFFER_PTS(picture.get()), GST_BUFFER_PTS(expected.get()));
        EXPECT_EQ(GST_BUFFER_DURATION(picture.get()), GST_BUFFER_DURATION(expected.get()));
        EXPECT_FALSE(sourceMemory.holds(address(picture.get()))) << "the source's own memory went downstream";
        copyMemory.insert(address(picture.get()));
        // A stage that changes a shared picture's times works on a copy of the buffer that shares
        // its memory; the memory comes back only when both are gone.
        const BufferRef retimed = BufferRef::adopt(gst_buffer_copy(picture.get()));
    }
    // Only the few pictures in flight at once (one held here, one waiting in the sink, one being
    // pushed) had blocks of their own; the rest used those again.
    EXPECT_LE(copyMemory.size(), 4u);
}

namespace {

// How many mappings of the memfd named `name` this process has.
int mappingsOf(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) count += line.find("memfd:" + name) != std::string::npos ? 1 : 0;
    return count;
}

// A camera that lends its pictures as PipeWire does: each picture shares the memory of one of the
// camera's own buffers, taken in turn, and carries that buffer as its parent. Pushed by hand into
// a pad that keeps everything it receives, so what is held downstream is exactly what the test says.
struct LendingCamera {
    static constexpr int kBuffers = 8;
    // Large enough that a picture's block stands out from what the rest of the process allocates
    // meanwhile (the sanitizers hold on to freed memory for a while).
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    static constexpr gsize kSize = kWidth * kHeight * 3 / 2;

    PadRef out = PadRef::sink(gst_pad_new("src", GST_PAD_SRC));
    PadRef in = PadRef::sink(gst_pad_new("sink", GST_PAD_SINK));
    std::vector<BufferRef> own;  // the camera's buffers
    std::vector<BufferRef> received;
    int next = 0;

    explicit LendingCamera(bool descriptorMemory) {
        gst_init(nullptr, nullptr);
        GstAllocator* fds = gst_fd_allocator_new();
        for (int i = 0; i < kBuffers; ++i) {
            BufferRef buffer = BufferRef::adopt(gst_buffer_new());
            if (descriptorMemory) {
                const int fd = memfd_create("lent-picture", MFD_CLOEXEC);
                if (fd < 0 || ftruncate(fd, static_cast<off_t>(kSize)) != 0) break;
                gst_buffer_append_memory(buffer.get(), gst_fd_allocator_alloc(fds, fd, kSize, GST_FD_MEMORY_FLAG_NONE));
            } else {
                gst_buffer_append_memory(buffer.get(), gst_allocator_alloc(nullptr, kSize, nullptr));
            }
            own.push_back(std::move(buffer));
        }
        gst_object_unref(fds);
        gst_pad_set_chain_function(in.get(), [](GstPad* pad, GstObject*, GstBuffer* buffer) {
            static_cast<LendingCamera*>(gst_pad_get_element_private(pad))->received.push_back(BufferRef::adopt(buffer));
            return GST_FLOW_OK;
        });
        gst_pad_set_element_private(in.get(), this);
        gst_pad_link(out.get(), in.get());
        gst_pad_set_active(in.get(), TRUE);
        gst_pad_set_active(out.get(), TRUE);
        velvane::platform::gst::holdOrCopyLentPictures(out.get());
        gst_pad_push_event(out.get(), gst_event_new_stream_start("lending-camera"));
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, kWidth,
                                            "height", G_TYPE_INT, kHeight, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
        gst_pad_push_event(out.get(), gst_event_new_caps(caps));
        gst_caps_unref(caps);
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_push_event(out.get(), gst_event_new_segment(&segment));
    }
    ~LendingCamera() {
        received.clear();
        gst_pad_set_active(out.get(), FALSE);
        gst_pad_set_active(in.get(), FALSE);
    }
    LendingCamera(const LendingCamera&) = delete;
    LendingCamera& operator=(const LendingCamera&) = delete;

    // Pushes the next picture; true when it arrived in the camera's own memory (not copied).
    bool push() {
        GstBuffer* lender = own[static_cast<std::size_t>(next++ % kBuffers)].get();
        GstBuffer* picture = gst_buffer_new();
        gst_buffer_append_memory(picture, gst_memory_share(gst_buffer_peek_memory(lender, 0), 0, -1));
        gst_buffer_add_parent_buffer_meta(picture, lender);
        GstMemory* lent = gst_buffer_peek_memory(picture, 0);
        if (gst_pad_push(out.get(), picture) != GST_FLOW_OK || received.empty()) return false;
        GstMemory* arrived = gst_buffer_peek_memory(received.back().get(), 0);
        return arrived == lent;
    }
};

}  // namespace

// Lent pictures pass on uncopied while the camera keeps three of its buffers to fill (and only
// where their memory outlives the camera); beyond that, or in the camera's own mapping, copied.
TEST(PictureCopy, LentPicturesPassUncopiedWhileTheCameraKeepsBuffersToFill) {
    LendingCamera camera(/*descriptorMemory=*/true);
    ASSERT_EQ(camera.own.size(), static_cast<std::size_t>(LendingCamera::kBuffers));
    std::string passed;  // L: passed on as lent, C: copied
    for (int i = 0; i < 12; ++i) passed += camera.push() ? 'L' : 'C';
    // Until it has seen more than three of the camera's buffers it cannot tell how many it has;
    // then five of eight may be held at once, and the rest of the held round is copied.
    EXPECT_EQ(passed, "CCCLLLLLCCCC");
    // The camera's buffers were mapped to copy out of them, and only for that: none stays mapped
    // here (the stage that reads a lent picture maps it while it does).
    EXPECT_EQ(mappingsOf("lent-picture"), 0);

    // Everything let go: lent again, up to five held.
    camera.received.clear();
    passed.clear();
    for (int i = 0; i < 8; ++i) passed += camera.push() ? 'L' : 'C';
    EXPECT_EQ(passed, "LLLLLCCC");

    // Copies held downstream do not count against the camera's buffers.
    std::vector<BufferRef> lentOnly;
    for (BufferRef& picture : camera.received) {
        if (gst_is_fd_memory(gst_buffer_peek_memory(picture.get(), 0))) lentOnly.push_back(std::move(picture));
    }
    camera.received.clear();
    lentOnly.erase(lentOnly.begin(), lentOnly.begin() + 2);  // two of the five come back
    EXPECT_TRUE(camera.push());
    EXPECT_TRUE(camera.push());
    EXPECT_FALSE(camera.push());

    LendingCamera mapped(/*descriptorMemory=*/false);
    passed.clear();
    for (int i = 0; i < 10; ++i) passed += mapped.push() ? 'L' : 'C';
    EXPECT_EQ(passed, "CCCCCCCCCC");
}

namespace {

// This process's private memory in use, in bytes.
std::size_t residentAnonymousBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("RssAnon:", 0) == 0) return std::stoul(line.substr(8)) * 1024;
    }
    return 0;
}

}  // namespace

// The first pictures are copied (the camera's buffers are not counted yet) and their blocks kept
// for the next copies; once a whole round of the camera's buffers has been lent without a copy,
// the blocks are let go rather than kept for the whole recording.
TEST(PictureCopy, CopiesLetTheirBlocksGoOnceTheCameraLendsAgain) {
    LendingCamera camera(/*descriptorMemory=*/true);
    const std::size_t before = residentAnonymousBytes();
    std::string passed;
    for (int i = 0; i < 3; ++i) passed += camera.push() ? 'L' : 'C';
    camera.received.clear();
    EXPECT_EQ(passed, "CCC");
    EXPECT_GE(residentAnonymousBytes(), before + 3 * LendingCamera::kSize);  // kept for the next copies

    passed.clear();
    for (int i = 0; i < 2 * LendingCamera::kBuffers; ++i) {
        passed += camera.push() ? 'L' : 'C';
        camera.received.clear();
    }
    EXPECT_EQ(passed, std::string(2 * LendingCamera::kBuffers, 'L'));
    EXPECT_LT(residentAnonymousBytes(), before + LendingCamera::kSize);

    // Copies start again when the camera runs short (everything held), in fresh blocks.
    std::vector<BufferRef> held;
    passed.clear();
    for (int i = 0; i < LendingCamera::kBuffers; ++i) {
        passed += camera.push() ? 'L' : 'C';
        held.push_back(std::move(camera.received.back()));
        camera.received.clear();
    }
    EXPECT_EQ(passed, "LLLLLCCC");
    EXPECT_GE(residentAnonymousBytes(), before + 3 * LendingCamera::kSize);
}
