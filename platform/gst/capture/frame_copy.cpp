#include "platform/gst/capture/frame_copy.h"

#include <gst/allocators/gstfdmemory.h>
#include <gst/video/video.h>
#include <sys/mman.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/gst/gst_ref.h"
#include "platform/handover.h"

namespace velvane::platform::gst {

namespace {

// Picture-sized blocks, handed out again once every buffer that shared one has let go of it (a
// buffer pool would not do: a stage that changes a shared buffer's timestamps copies the buffer
// around the same memory, and the pool then throws the memory away). Blocks come back on whatever
// thread drops the last reference, hence the lock. Each block is a mapping of its own rather than a
// piece of the C library's heaps: a block let go returns to the system at once, where in the heap
// of the thread that copied it, it would stay resident behind whatever was allocated after it.
class BlockStore : public std::enable_shared_from_this<BlockStore> {
public:
    ~BlockStore() {
        for (void* block : free_) unmapBlock(block, size_);
    }

    // A memory of `size` bytes whose block returns here when the memory is freed.
    GstMemory* take(gsize size) {
        void* block = nullptr;
        {
            std::lock_guard lock(mutex_);
            keeping_ = true;
            if (size != size_) {
                for (void* old : free_) unmapBlock(old, size_);
                free_.clear();
                size_ = size;
            }
            if (!free_.empty()) {
                block = free_.back();
                free_.pop_back();
            }
        }
        if (block == nullptr) block = mapBlock(size);
        if (block == nullptr) return nullptr;
        auto* lease = new Lease{shared_from_this(), block, size};
        handOver(lease);  // to whichever thread frees the memory
        return gst_memory_new_wrapped(static_cast<GstMemoryFlags>(0), block, size, 0, size, lease, giveBack);
    }

    // Copies have stopped for now: the blocks go back to the system, those still in use as they
    // come back, until a copy is asked for again.
    void release() {
        std::vector<void*> unused;
        gsize size = 0;
        {
            std::lock_guard lock(mutex_);
            if (!keeping_) return;
            keeping_ = false;
            unused.swap(free_);
            size = size_;
        }
        for (void* block : unused) unmapBlock(block, size);
    }

private:
    struct Lease {
        std::shared_ptr<BlockStore> store;
        void* block;
        gsize size;
    };

    static void giveBack(gpointer data) {
        takeOver(data);
        const std::unique_ptr<Lease> lease(static_cast<Lease*>(data));
        BlockStore& store = *lease->store;
        std::lock_guard lock(store.mutex_);
        if (lease->size == store.size_ && store.keeping_) {
            store.free_.push_back(lease->block);
        } else {
            unmapBlock(lease->block, lease->size);
        }
    }

    static void* mapBlock(gsize size) {
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
    static void unmapBlock(void* block, gsize size) { munmap(block, size); }

    std::mutex mutex_;
    gsize size_ = 0;
    bool keeping_ = false;
    std::vector<void*> free_;
};

// How many lent pictures are held downstream: one more for each picture passed on as lent, one
// fewer when the last buffer made from it (copies included) is gone, on whatever thread that is.
struct HeldPictures {
    std::atomic<int> count{0};
};

// A tiny buffer that the passed-on picture carries as its parent: buffers copied from that picture
// carry it too, so it is freed only when the last of them is.
GstBuffer* heldToken(const std::shared_ptr<HeldPictures>& held) {
    static const GQuark quark = g_quark_from_static_string("velvane-held-picture");
    GstBuffer* token = gst_buffer_new();
    auto* counted = new std::shared_ptr<HeldPictures>(held);
    held->count.fetch_add(1, std::memory_order_relaxed);
    handOver(counted);  // to whichever thread frees the last buffer
    gst_mini_object_set_qdata(GST_MINI_OBJECT_CAST(token), quark, counted, [](gpointer data) {
        takeOver(data);
        const std::unique_ptr<std::shared_ptr<HeldPictures>> owner(static_cast<std::shared_ptr<HeldPictures>*>(data));
        (*owner)->count.fetch_sub(1, std::memory_order_release);
    });
    return token;
}

// Memory the picture may keep after its source is gone: memory shared by a descriptor (a memfd, a
// dmabuf exported by the camera's driver) which GStreamer duplicated and maps by itself. Memory
// that points into the source's own mapping (PipeWire's MemPtr) goes with the source.
bool outlivesSource(GstBuffer* buffer) {
    const guint n = gst_buffer_n_memory(buffer);
    if (n == 0) return false;
    for (guint i = 0; i < n; ++i) {
        if (!gst_is_fd_memory(gst_buffer_peek_memory(buffer, i))) return false;
    }
    return true;
}

// Only the source's streaming thread uses it (caps and buffers of one pad are serialised).
struct PictureCopier {
    // The camera's buffers that are never held downstream: one it fills, ones on their way to the
    // source, one the source is about to lend.
    static constexpr std::size_t kLeftForTheCamera = 3;

    std::shared_ptr<BlockStore> blocks = std::make_shared<BlockStore>();
    std::shared_ptr<HeldPictures> held = std::make_shared<HeldPictures>();
    // The camera's buffers pictures were lent from, by address (seen while the picture holds it):
    // PipeWire hands them out in turn, so after a round this is how many the camera has.
    std::unordered_set<const void*> lenders;
    // Lent pictures passed on since the last copy: after a round of the camera's buffers without
    // one (the copies of the first few pictures, an encoder that has caught up), the copies'
    // blocks are let go.
    std::size_t heldInARow = 0;
    GstVideoInfo info{};
    bool raw = false;

    void configure(GstCaps* caps) {
        raw = gst_video_info_from_caps(&info, caps);
        lenders.clear();  // a new format comes in new buffers
    }

    // A lent picture is passed on as it is while the camera keeps enough buffers to fill: when
    // its memory outlives the camera, and fewer than all but kLeftForTheCamera of the camera's
    // buffers are held downstream (queued for the encoder, in the encoder's hands).
    bool mayHold(GstBuffer* in) {
        GstParentBufferMeta* lender = gst_buffer_get_parent_buffer_meta(in);
        if (lender == nullptr || !outlivesSource(in)) return false;
        lenders.insert(lender->buffer);
        const auto heldNow = static_cast<std::size_t>(held->count.load(std::memory_order_acquire));
        return heldNow + kLeftForTheCamera < lenders.size();
    }

    GstBuffer* hold(GstBuffer* in) {
        GstBuffer* out = gst_buffer_make_writable(in);
        GstBuffer* token = heldToken(held);
        gst_buffer_add_parent_buffer_meta(out, token);
        gst_buffer_unref(token);
        if (++heldInARow == lenders.size()) blocks->release();
        return out;
    }

    GstBuffer* copy(GstBuffer* in) {
        heldInARow = 0;
        if (!raw) return gst_buffer_copy_deep(in);
        GstMemory* memory = blocks->take(info.size);
        if (memory == nullptr) return gst_buffer_copy_deep(in);
        BufferRef out = BufferRef::adopt(gst_buffer_new());
        gst_buffer_append_memory(out.get(), memory);
        GstVideoFrame from;
        GstVideoFrame to;
        bool copied = false;
        if (gst_video_frame_map(&from, &info, in, GST_MAP_READ)) {
            if (gst_video_frame_map(&to, &info, out.get(), GST_MAP_WRITE)) {
                copied = gst_video_frame_copy(&to, &from);
                gst_video_frame_unmap(&to);
            }
            gst_video_frame_unmap(&from);
        }
        if (!copied) return gst_buffer_copy_deep(in);
        gst_buffer_copy_into(out.get(), in,
                             static_cast<GstBufferCopyFlags>(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0,
                             static_cast<gsize>(-1));
        return out.release();
    }
};

GstPadProbeReturn copyOut(GstPad*, GstPadProbeInfo* info, gpointer data) {
    takeOver(data);
    auto* copier = static_cast<PictureCopier*>(data);
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            copier->configure(caps);
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* in = GST_PAD_PROBE_INFO_BUFFER(info);
    if (in == nullptr) return GST_PAD_PROBE_OK;
    if (copier->mayHold(in)) {
        GST_PAD_PROBE_INFO_DATA(info) = copier->hold(in);
        return GST_PAD_PROBE_OK;
    }
    const BufferRef original = BufferRef::adopt(in);  // replaced by its copy
    GST_PAD_PROBE_INFO_DATA(info) = copier->copy(in);
    return GST_PAD_PROBE_OK;
}

void deleteCopier(gpointer data) {
    takeOver(data);
    delete static_cast<PictureCopier*>(data);
}

}  // namespace

void holdOrCopyLentPictures(GstPad* pad) {
    auto* copier = new PictureCopier();
    handOver(copier);  // to the source's streaming thread
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      copyOut, copier, deleteCopier);
}

}  // namespace velvane::platform::gst
