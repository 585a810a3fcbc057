#include "platform/gst/frame_copy.h"

#include <gst/video/video.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gst/gst_ref.h"
#include "platform/handover.h"

namespace velvane::platform::gst {

namespace {

// Picture-sized blocks, handed out again once every buffer that shared one has let go of it (a
// buffer pool would not do: a stage that changes a shared buffer's timestamps copies the buffer
// around the same memory, and the pool then throws the memory away). Blocks come back on whatever
// thread drops the last reference, hence the lock.
class BlockStore : public std::enable_shared_from_this<BlockStore> {
public:
    ~BlockStore() {
        for (void* block : free_) std::free(block);
    }

    // A memory of `size` bytes whose block returns here when the memory is freed.
    GstMemory* take(gsize size) {
        void* block = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (size != size_) {
                for (void* old : free_) std::free(old);
                free_.clear();
                size_ = size;
            }
            if (!free_.empty()) {
                block = free_.back();
                free_.pop_back();
            }
        }
        if (block == nullptr) block = std::aligned_alloc(kAlignment, (size + kAlignment - 1) / kAlignment * kAlignment);
        if (block == nullptr) return nullptr;
        auto* lease = new Lease{shared_from_this(), block, size};
        handOver(lease);  // to whichever thread frees the memory
        return gst_memory_new_wrapped(static_cast<GstMemoryFlags>(0), block, size, 0, size, lease, giveBack);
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
        if (lease->size == store.size_) {
            store.free_.push_back(lease->block);
        } else {
            std::free(lease->block);
        }
    }

    static constexpr gsize kAlignment = 64;
    std::mutex mutex_;
    gsize size_ = 0;
    std::vector<void*> free_;
};

// Only the source's streaming thread uses it (caps and buffers of one pad are serialised).
struct PictureCopier {
    std::shared_ptr<BlockStore> blocks = std::make_shared<BlockStore>();
    GstVideoInfo info{};
    bool raw = false;

    void configure(GstCaps* caps) { raw = gst_video_info_from_caps(&info, caps); }

    GstBuffer* copy(GstBuffer* in) {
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
    const BufferRef original = BufferRef::adopt(in);  // replaced by its copy
    GST_PAD_PROBE_INFO_DATA(info) = copier->copy(in);
    return GST_PAD_PROBE_OK;
}

void deleteCopier(gpointer data) {
    takeOver(data);
    delete static_cast<PictureCopier*>(data);
}

}  // namespace

void copyPicturesIntoPool(GstPad* pad) {
    auto* copier = new PictureCopier();
    handOver(copier);  // to the source's streaming thread
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      copyOut, copier, deleteCopier);
}

}  // namespace velvane::platform::gst
