/*
 * Relinks a tee's branches while the pipeline plays, by doing each pad change inside a one-shot
 * idle probe. The calling thread installs the probe and waits a bounded time for it, and both
 * sides share one IdleWork. TeeBranch builds on this: attach records each thing it takes in the
 * branch before the step that can fail, so an early return undoes everything through the
 * destructor's detach.
 */
#include "platform/gst/pad_links.h"

#include <memory>
#include <utility>

#include "platform/completion.h"
#include "platform/handover.h"

namespace velvane::platform::gst {

namespace {

// What an idle probe does, once, and who waits for it. Shared by the waiter and the probe, which
// may run after the waiter gave up.
struct IdleWork {
    // Holding a reference keeps the target alive for a probe that runs after the caller has
    // returned.
    PadRef peer;  // the link's target
    bool link = false;
    bool linked = false;
    Completion done;
};

GstPadProbeReturn onIdle(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    takeOver(data);  // handed over through GStreamer's pad lock, which the thread sanitizer cannot see
    auto& work = **static_cast<std::shared_ptr<IdleWork>*>(data);
    if (work.link) {
        work.linked = gst_pad_link(pad, work.peer.get()) == GST_PAD_LINK_OK;
    } else if (const PadRef peer = PadRef::adopt(gst_pad_get_peer(pad))) {
        gst_pad_unlink(pad, peer.get());
    }
    // Comes after linked is written, since the waiter reads that result once this wakes it.
    work.done.complete();
    return GST_PAD_PROBE_REMOVE;
}

bool whenIdle(GstPad* pad, const std::shared_ptr<IdleWork>& work, std::chrono::milliseconds limit) {
    gpointer data = new std::shared_ptr<IdleWork>(work);
    handOver(data);  // the probe may run on a streaming thread
    // On a pad that is already idle, GStreamer runs the probe inside this call and the wait below
    // ends at once.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_IDLE, onIdle, data, [](gpointer owned) {
        takeOver(owned);
        delete static_cast<std::shared_ptr<IdleWork>*>(owned);
    });
    if (work->done.waitFor(limit)) return true;
    g_warning("A pad of the capture pipeline stayed busy for %lld ms", static_cast<long long>(limit.count()));
    return false;
}

}  // namespace

bool unlinkWhenIdle(GstPad* pad, std::chrono::milliseconds limit) {
    if (!gst_pad_is_linked(pad)) return true;
    return whenIdle(pad, std::make_shared<IdleWork>(), limit);
}

bool linkWhenIdle(GstPad* from, GstPad* to, std::chrono::milliseconds limit) {
    auto work = std::make_shared<IdleWork>();
    work->link = true;
    work->peer = PadRef::retain(to);
    // After a timeout linked is not read, as the probe may still be writing it.
    return whenIdle(from, work, limit) && work->linked;
}

Result<TeeBranch> TeeBranch::attach(GstElement* pipeline, GstElement* bin, const std::vector<Feed>& feeds) {
    for (const Feed& feed : feeds) {
        if (feed.tee == nullptr || feed.entrance == nullptr) {
            return Error{kCaptureErrorDomain, 0, "The camera is not running.", {}};
        }
    }
    TeeBranch branch;
    branch.pipeline_ = ElementRef::retain(pipeline);
    branch.bin_ = ElementRef::retain(bin);
    gst_bin_add(GST_BIN(pipeline), bin);
    // The bin changes state before it is linked, because pads that are not yet active would refuse
    // the tee's data.
    if (gst_element_sync_state_with_parent(bin) == GST_STATE_CHANGE_FAILURE) {
        return Error{kCaptureErrorDomain, 0, "The recording could not start writing its file.", {}};
    }
    for (const Feed& feed : feeds) {
        Link link{ElementRef::retain(feed.tee), PadRef::adopt(gst_element_request_pad_simple(feed.tee, "src_%u"))};
        const bool linked = link.teePad && linkWhenIdle(link.teePad.get(), feed.entrance);
        // Stored even when linking failed: if the second of two feeds fails, detach unlinks the
        // first and releases both tee pads.
        branch.links_.push_back(std::move(link));
        if (!linked) return Error{kCaptureErrorDomain, 0, "The recording could not be connected to the camera.", {}};
    }
    return branch;
}

TeeBranch& TeeBranch::operator=(TeeBranch&& other) noexcept {
    if (this != &other) {
        detach();
        pipeline_ = std::move(other.pipeline_);
        bin_ = std::move(other.bin_);
        links_ = std::move(other.links_);
    }
    return *this;
}

void TeeBranch::detach() {
    if (!pipeline_) return;
    for (Link& link : links_) {
        if (!link.teePad) continue;
        // A timeout does not stop the teardown; two busy pads can hold the caller for about 4000
        // ms at the default limit.
        unlinkWhenIdle(link.teePad.get());
        gst_element_release_request_pad(link.tee.get(), link.teePad.get());
    }
    links_.clear();
    gst_element_set_state(bin_.get(), GST_STATE_NULL);
    // The parent check covers a bin that never got into the pipeline or has already left it.
    if (GST_OBJECT_PARENT(bin_.get()) == GST_OBJECT(pipeline_.get())) gst_bin_remove(GST_BIN(pipeline_.get()), bin_.get());
    bin_.reset();
    pipeline_.reset();
}

}  // namespace velvane::platform::gst
