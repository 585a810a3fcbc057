#pragma once

// The live preview's branch of the capture pipeline: frames from the video tee to one video item
// on screen, made as small as the item shows them before anything costly happens to them.
//
//   tee -> gate -> leaky queue -> scale and convert to RGB -> turn -> sink (frames to the
//       picture item, video_frame_feed.h)
//
// The camera keeps delivering its full format to the tee (a recording needs it); only this branch
// is reduced, once, to the item's size in device pixels, at the camera's rate, and the turn works
// on the small frame. The scaler converts to RGB in the same pass, on the small frame, so the item
// uploads it as one texture and draws it without a shader of its own. While the item
// cannot be seen the gate drops every frame at the branch's entrance, so nothing is scaled, turned
// or copied for it.
//
// Threading: made and changed on the session's pipeline thread; setShown may come from any thread.

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gst/gst_ref.h"

namespace velvane::platform::gst {

struct PixelSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The size of the frames the branch hands to its sink, as they are shown (after a quarter turn when
// `turned`): the camera's `picture`, turned, scaled with its proportions kept to fit inside `box`
// (the item's size in device pixels), never enlarged, at least 1 × 1. An empty box (an item not
// laid out yet) leaves the picture's own size.
[[nodiscard]] PixelSize previewFrameSize(PixelSize picture, PixelSize box, bool turned);

class PreviewBranch {
public:
    // A branch ending in `sink`, which takes the raw formats of videoFrameSinkCaps() in system
    // memory. Null when an element is missing.
    static std::unique_ptr<PreviewBranch> create(const std::string& name, ElementRef sink);
    ~PreviewBranch();
    PreviewBranch(const PreviewBranch&) = delete;
    PreviewBranch& operator=(const PreviewBranch&) = delete;

    // The branch as one bin with a "sink" pad, to be linked to a pad of the video tee.
    [[nodiscard]] GstElement* bin() const { return bin_.get(); }
    // Puts the branch into `pipeline` and feeds it from a new pad of `tee`, which may be running:
    // the branch is brought to the pipeline's state first and linked after. (A tee that pushes a
    // frame into pads not active yet gets "flushing" back and passes it on to the camera's source,
    // which then stops for good.) The tee's pad, or null when the branch could not be linked; the
    // branch is in the pipeline either way.
    [[nodiscard]] PadRef join(GstElement* pipeline, GstElement* tee);
    // The branch's first element, a queue whose thread carries every frame through the branch.
    [[nodiscard]] GstElement* entry() const { return entry_.get(); }

    // Whether frames pass the gate. Any thread; takes effect with the next frame.
    void setShown(bool shown) { shown_->store(shown); }
    [[nodiscard]] bool shown() const { return shown_->load(); }

    // The camera's picture as the tee carries it, the item's size in device pixels, and whether the
    // picture is turned a quarter clockwise on its way. Each renegotiates the branch when the size
    // of its frames changes.
    void setPicture(PixelSize picture);
    void setBox(PixelSize box);
    void setTurned(bool turned);

    // The size of the frames the sink gets, as set by the last change.
    [[nodiscard]] PixelSize frameSize() const { return previewFrameSize(picture_, box_, turned_); }

private:
    PreviewBranch(ElementRef bin, ElementRef entry, ElementRef size, ElementRef turn);
    void applyGeometry();

    ElementRef bin_;
    ElementRef entry_;
    ElementRef size_;  // the capsfilter that fixes the frames' size
    ElementRef turn_;  // videoflip
    std::shared_ptr<std::atomic<bool>> shown_ = std::make_shared<std::atomic<bool>>(true);
    PixelSize picture_;
    PixelSize box_;
    bool turned_ = false;
    bool geometrySet_ = false;
    PixelSize applied_;  // the frame size the filter asks for now (0 × 0: the picture's own)
    bool appliedTurned_ = false;
};

}  // namespace velvane::platform::gst
