#include "platform/gst/capture/preview_branch.h"

#include "platform/gst/gst_platform.h"
#include "platform/gst/video_frame_feed.h"
#include "platform/handover.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace velvane::platform::gst {

namespace {

// The gate at the branch's entrance: frames pass only while the item is shown. Events (format,
// segment) always pass, so the branch is ready the moment frames come again.
// The gate's data is made on the pipeline thread and handed to the streaming thread with the probe,
// through the pad's lock (see handover.h).
GstPadProbeReturn gate(GstPad*, GstPadProbeInfo*, gpointer data) {
    takeOver(data);
    const auto& shown = *static_cast<std::shared_ptr<std::atomic<bool>>*>(data);
    return shown->load() ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void releaseGate(gpointer data) {
    takeOver(data);
    delete static_cast<std::shared_ptr<std::atomic<bool>>*>(data);
}

}  // namespace

PixelSize previewFrameSize(PixelSize picture, PixelSize box, bool turned) {
    const PixelSize shown = turned ? PixelSize{picture.height, picture.width} : picture;
    if (shown.width <= 0 || shown.height <= 0 || box.width <= 0 || box.height <= 0) return shown;
    const double scale = std::min(static_cast<double>(box.width) / shown.width,
                                  static_cast<double>(box.height) / shown.height);
    if (scale >= 1) return shown;
    return {std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(shown.width * scale))),
            std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(shown.height * scale)))};
}

std::unique_ptr<PreviewBranch> PreviewBranch::create(const std::string& name, ElementRef sink) {
    ElementRef queue = makeElement("queue");
    ElementRef size = makeElement("capsfilter");
    ElementRef turn = makeElement("videoflip");
    const std::vector<ElementRef> chain{queue, makeElement("videoconvertscale"), size, turn, sink};
    if (std::any_of(chain.begin(), chain.end(), [](const ElementRef& e) { return !e; })) return nullptr;

    // Only the newest frame matters on screen; never hold the camera back.
    g_object_set(queue.get(), "leaky", 2 /* downstream */, "max-size-buffers", 1u, "max-size-bytes", 0u,
                 "max-size-time", guint64{0}, nullptr);
    ElementRef bin = makeBin(name.c_str());
    for (const ElementRef& element : chain) gst_bin_add(asBin(bin.get()), element.get());
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (!gst_element_link(chain[i - 1].get(), chain[i].get())) return nullptr;
    }
    const PadRef queueSink = PadRef::adopt(gst_element_get_static_pad(queue.get(), "sink"));
    GstPad* entrance = gst_ghost_pad_new("sink", queueSink.get());
    gst_element_add_pad(bin.get(), entrance);

    auto branch = std::unique_ptr<PreviewBranch>(new PreviewBranch(bin, queue, size, turn));
    auto* shown = new std::shared_ptr<std::atomic<bool>>(branch->shown_);
    handOver(shown);
    gst_pad_add_probe(entrance, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      gate, shown, releaseGate);
    branch->applyGeometry();
    return branch;
}

PreviewBranch::PreviewBranch(ElementRef bin, ElementRef entry, ElementRef size, ElementRef turn)
    : bin_(std::move(bin)), entry_(std::move(entry)), size_(std::move(size)), turn_(std::move(turn)) {}

PreviewBranch::~PreviewBranch() = default;

PadRef PreviewBranch::join(GstElement* pipeline, GstElement* tee) {
    gst_bin_add(asBin(pipeline), bin_.get());
    gst_element_sync_state_with_parent(bin_.get());
    PadRef teePad = PadRef::adopt(gst_element_request_pad_simple(tee, "src_%u"));
    const PadRef entrance = PadRef::adopt(gst_element_get_static_pad(bin_.get(), "sink"));
    if (!teePad || gst_pad_link(teePad.get(), entrance.get()) != GST_PAD_LINK_OK) {
        if (teePad) gst_element_release_request_pad(tee, teePad.get());
        return {};
    }
    return teePad;
}

void PreviewBranch::setPicture(PixelSize picture) {
    picture_ = picture;
    applyGeometry();
}

void PreviewBranch::setBox(PixelSize box) {
    box_ = box;
    applyGeometry();
}

void PreviewBranch::setTurned(bool turned) {
    turned_ = turned;
    applyGeometry();
}

void PreviewBranch::applyGeometry() {
    const PixelSize frame = frameSize();
    // Only on a change: new caps on the filter renegotiate the branch.
    if (geometrySet_ && frame == applied_ && turned_ == appliedTurned_) return;
    geometrySet_ = true;
    applied_ = frame;
    appliedTurned_ = turned_;

    gst_util_set_object_arg(asGObject(turn_.get()), "video-direction", turned_ ? "90r" : "identity");
    // The size is fixed before the turn, so the sides are the other way round when turned.
    const PixelSize filtered = turned_ ? PixelSize{frame.height, frame.width} : frame;
    const CapsRef caps = videoFrameSinkCaps();
    if (filtered.width > 0 && filtered.height > 0) {
        gst_caps_set_simple(caps.get(), "width", G_TYPE_INT, filtered.width, "height", G_TYPE_INT, filtered.height,
                            "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    }
    g_object_set(size_.get(), "caps", caps.get(), nullptr);
}

}  // namespace velvane::platform::gst
