#pragma once

// Linking and unlinking branches of a running pipeline: a bin added to the pipeline and fed from
// request pads of its tees. Pads are linked and unlinked only while no data passes through them
// (idle pad probes), so a stream never sees half a change. Whoever owns the pipeline calls these,
// on the one thread that changes it.

#include <gst/gst.h>

#include <chrono>
#include <vector>

#include "platform/error.h"
#include "platform/gst/gst_ref.h"

namespace velvane::platform::gst {

// How long a pad may stay busy before linking or unlinking it goes on without waiting (the probe
// still does it once the pad is idle).
inline constexpr std::chrono::milliseconds kPadIdleLimit{2000};

// Unlinks `pad` from its peer once no data passes through it; false when that took longer than
// `limit` (the unlinking then happens later, in the probe).
bool unlinkWhenIdle(GstPad* pad, std::chrono::milliseconds limit = kPadIdleLimit);

// Links `from` to `to` once no data passes through `from`; false when the link was refused or the
// pad stayed busy for longer than `limit`.
bool linkWhenIdle(GstPad* from, GstPad* to, std::chrono::milliseconds limit = kPadIdleLimit);

// A bin of a pipeline fed from tees. Made by attach(), undone by detach() (or destruction).
class TeeBranch {
public:
    struct Feed {
        GstElement* tee;   // a tee of the pipeline
        GstPad* entrance;  // the bin's sink pad it feeds
    };

    // Adds `bin` to `pipeline`, brings it to the pipeline's state and links each feed from a new
    // request pad of its tee. On failure nothing of it stays in the pipeline.
    static Result<TeeBranch> attach(GstElement* pipeline, GstElement* bin, const std::vector<Feed>& feeds);

    TeeBranch() = default;
    TeeBranch(TeeBranch&&) noexcept = default;
    TeeBranch& operator=(TeeBranch&& other) noexcept;
    TeeBranch(const TeeBranch&) = delete;
    TeeBranch& operator=(const TeeBranch&) = delete;
    ~TeeBranch() { detach(); }

    // Unlinks the feeds once idle, gives the tee pads back, sets the bin to NULL and takes it out of
    // the pipeline. Idempotent.
    void detach();

    [[nodiscard]] GstElement* bin() const { return bin_.get(); }

private:
    struct Link {
        ElementRef tee;
        PadRef teePad;
    };
    ElementRef pipeline_;
    ElementRef bin_;
    std::vector<Link> links_;
};

}  // namespace velvane::platform::gst
