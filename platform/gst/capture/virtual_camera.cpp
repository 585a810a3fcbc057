/*
 * Provides a GStreamer push source that paints I420 test-card frames in software and offers the
 * sizes and rates of a table kept per camera position. getCaps turns that table into caps, setCaps
 * builds a Painter with its background and a fresh FrameStore for the agreed layout, and create
 * refuses to run until both exist. Each create call waits out a stall, counts down a requested
 * failure, stamps the frame, paints it on a recycled or new block and sends it wrapped in
 * read-only memory. frameReleased brings the block back on whichever thread drops the last
 * reference, so the store has its own lock, while the painter and frame counters have none. New
 * caps, stop and destruction close the store, after which returning frames are freed instead of
 * kept.
 */
#include "platform/gst/capture/virtual_camera.h"

#include <gst/base/gstpushsrc.h>
#include <gst/video/video.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/gst/gst_ref.h"
#include "platform/handover.h"

namespace velvane::platform::gst {

// ---------------------------------------------------------------------------------------------
// Format tables

namespace {

// Builds a table entry with a single rate range, which is what capsOfTable reads with
// rates.front(). Equal `lo` and `hi` mean one fixed rate, as in the 30000/1001 entry.
VirtualFormat row(std::int32_t w, std::int32_t h, Fraction lo, Fraction hi, bool binned = false,
                  bool movie = true) {
    return {{w, h, FrameEncoding::raw, {{lo, hi}}}, binned, movie};
}

}  // namespace

// The order of the entries matters, because capsOfTable merges them from first to last and an
// entry wholly covered by an earlier one adds no caps. The tables are function-local statics, so
// the returned reference stays valid for callers to keep.
const std::vector<VirtualFormat>& virtualCameraFormats(CameraPosition position) {
    // Modelled on a phone's main camera: a small size with high rates, a binned 720p that reaches
    // 60 before its sharper non-binned twin (limited to 30), 1080p up to 60, a 4:3 size that only
    // runs at the broadcast 29.97, 4K, and a full-sensor size for photos only.
    static const std::vector<VirtualFormat> back = {
        row(640, 480, {1, 1}, {120, 1}),
        row(1280, 720, {1, 1}, {60, 1}, true),
        row(1280, 720, {1, 1}, {30, 1}),
        row(1920, 1080, {1, 1}, {60, 1}),
        row(1920, 1440, {30000, 1001}, {30000, 1001}),
        row(3840, 2160, {1, 1}, {30, 1}),
        row(4032, 3024, {1, 1}, {30, 1}, false, false),
    };
    // A front camera: fewer sizes and rates. The binned 1080p comes second, so the non-binned one
    // listed first keeps every mode they share.
    static const std::vector<VirtualFormat> front = {
        row(640, 480, {1, 1}, {60, 1}),
        row(1280, 720, {1, 1}, {30, 1}),
        row(1920, 1080, {1, 1}, {30, 1}),
        row(1920, 1080, {1, 1}, {30, 1}, true),
    };
    return position == CameraPosition::front ? front : back;
}

std::string virtualCameraName(CameraPosition position) {
    return position == CameraPosition::front ? "Virtual Camera (front)" : "Virtual Camera (rear)";
}

// ---------------------------------------------------------------------------------------------
// Picture

namespace {

// A rectangle of luma pixels, kept on even coordinates so that it maps exactly onto the chroma
// planes of I420.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Plane pointers and strides in the order Y, U, V. The template lets the same code describe a
// writable frame and the const background.
template <class Byte>
struct PlanesOf {
    std::array<Byte*, 3> data{};
    std::array<int, 3> stride{};
};
using Planes = PlanesOf<guint8>;
using ConstPlanes = PlanesOf<const guint8>;

struct Yuv {
    guint8 y, u, v;
};

// Black and white use video range luma, 16 to 235, with neutral chroma at 128. Both share that
// chroma, which lets drawText put white dots on a black box by writing luma alone.
constexpr Yuv kBlack{16, 128, 128};
constexpr Yuv kWhite{235, 128, 128};
// 75 % colour bars (BT.601): white, yellow, cyan, green, magenta, red, blue.
constexpr std::array<Yuv, 7> kBars{{{180, 128, 128},
                                    {162, 44, 142},
                                    {131, 156, 44},
                                    {112, 72, 58},
                                    {84, 184, 198},
                                    {65, 100, 212},
                                    {35, 212, 114}}};

// 5 x 7 glyphs for the frame's time and number: each row is 5 bits, the highest bit on the left.
struct Glyph {
    char c;
    std::array<guint8, 7> rows;
};
// Covers the characters that label can produce: digits, colon, full stop, hash and space. A new
// character in the label needs a glyph here, or it shows as a gap.
constexpr std::array<Glyph, 14> kGlyphs{{
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
}};

// A linear search is enough for a table this short. Returns null for a character without a glyph;
// drawText then leaves its cell empty.
const Glyph* glyphFor(char c) {
    for (const Glyph& g : kGlyphs) {
        if (g.c == c) return &g;
    }
    return nullptr;
}

// Draws into and restores regions of I420 frames of one layout.
class Painter {
public:
    explicit Painter(const GstVideoInfo& info) : info_(info) {
        width_ = GST_VIDEO_INFO_WIDTH(&info_);
        height_ = GST_VIDEO_INFO_HEIGHT(&info_);
        background_.resize(GST_VIDEO_INFO_SIZE(&info_));
        // Size of one glyph dot in pixels, so that the text grows with the picture: 480 lines give
        // 2, 1080 lines give 6, and anything under 360 lines gives 1.
        scale_ = std::max(1, height_ / 180);
        // A tenth of the height, made even for the chroma planes and at least 8: 1080 lines give
        // 108, 480 lines give 48.
        marker_ = std::max(8, (height_ / 10) & ~1);
        renderBackground();
    }

    [[nodiscard]] std::size_t frameSize() const { return background_.size(); }
    [[nodiscard]] const guint8* background() const { return background_.data(); }

    // Puts the marker and the text for one frame on a frame that holds the background apart from
    // the regions in `dirty`; afterwards `dirty` lists what this call drew.
    void paint(guint8* frame, std::vector<Rect>& dirty, GstClockTime time, guint64 number) const {
        // The old regions are restored before anything new is drawn. A recycled block still
        // carries the marker and text of its previous frame, and repairing those two rectangles is
        // far cheaper than copying the whole background. A new block has an empty list and is pure
        // background already.
        const Planes dst = planesOf(frame);
        const ConstPlanes src = planesOf(background_.data());
        for (const Rect& r : dirty) copyRect(dst, src, r);
        dirty.clear();

        // The marker sweeps left to right every two seconds of frame time.
        constexpr GstClockTime period = 2 * GST_SECOND;
        const int travel = std::max(0, width_ - marker_);
        // Scales the position within the two seconds to the distance the marker can travel. At
        // 1920 x 1080 the marker is 108 wide and travel is 1812, so 0.5 s gives 453, which the
        // next line rounds down to 452. The 64-bit scale helper keeps the product from
        // overflowing.
        const int x = static_cast<int>(gst_util_uint64_scale(time % period, static_cast<guint64>(travel), period));
        // Clipping matters for tiny frames: the marker is never smaller than 8, so with 4 lines
        // its top would be at -4 and its height twice the frame's.
        const Rect marker = clip({x & ~1, ((height_ / 3) - marker_ / 2) & ~1, marker_, marker_});
        fillRect(dst, marker, kWhite);
        dirty.push_back(marker);

        dirty.push_back(drawText(dst, label(time, number)));
    }

private:
    template <class Byte>
    [[nodiscard]] PlanesOf<Byte> planesOf(Byte* frame) const {
        PlanesOf<Byte> p;
        // Offsets and strides come from the negotiated video info, not from the width, because
        // rows may be padded. The frame must have the size that frameSize reports.
        for (int i = 0; i < 3; ++i) {
            p.data[static_cast<std::size_t>(i)] = frame + GST_VIDEO_INFO_PLANE_OFFSET(&info_, i);
            p.stride[static_cast<std::size_t>(i)] = GST_VIDEO_INFO_PLANE_STRIDE(&info_, i);
        }
        return p;
    }

    // Limits a rectangle to the frame. The origin is clamped first, since the room left for width
    // and height depends on it: with a width of 64, x 60 and w 8 become x 60 and w 4. A rectangle
    // wholly to the right or below ends up with no area, which the fill and copy loops handle as
    // nothing to do.
    [[nodiscard]] Rect clip(Rect r) const {
        r.x = std::clamp(r.x, 0, width_);
        r.y = std::clamp(r.y, 0, height_);
        r.w = std::clamp(r.w, 0, width_ - r.x);
        r.h = std::clamp(r.h, 0, height_ - r.y);
        return r;
    }

    // The chroma rectangle covering a luma rectangle (chroma planes are half size, rounded up).
    static Rect chroma(const Rect& r) { return {r.x / 2, r.y / 2, (r.x + r.w + 1) / 2 - r.x / 2, (r.y + r.h + 1) / 2 - r.y / 2}; }

    // Does no bounds check: `r` is in this plane's own coordinates and has to be clipped by the
    // caller.
    static void fillPlane(guint8* plane, int stride, const Rect& r, guint8 value) {
        for (int row = r.y; row < r.y + r.h; ++row) {
            std::memset(plane + static_cast<std::ptrdiff_t>(row) * stride + r.x, value, static_cast<std::size_t>(r.w));
        }
    }

    // Takes luma coordinates and derives the chroma rectangle itself. An odd edge would also
    // recolour the chroma of the neighbouring pixel, hence the even rounding in the callers.
    static void fillRect(const Planes& p, const Rect& r, Yuv c) {
        fillPlane(p.data[0], p.stride[0], r, c.y);
        const Rect cr = chroma(r);
        fillPlane(p.data[1], p.stride[1], cr, c.u);
        fillPlane(p.data[2], p.stride[2], cr, c.v);
    }

    static void copyPlane(guint8* dst, const guint8* src, int stride, const Rect& r) {
        for (int row = r.y; row < r.y + r.h; ++row) {
            // One offset serves both sides because the frame and the background come from the same
            // video info, so their strides agree.
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(row) * stride + r.x;
            std::memcpy(dst + at, src + at, static_cast<std::size_t>(r.w));
        }
    }

    static void copyRect(const Planes& dst, const ConstPlanes& src, const Rect& r) {
        copyPlane(dst.data[0], src.data[0], dst.stride[0], r);
        const Rect cr = chroma(r);
        copyPlane(dst.data[1], src.data[1], dst.stride[1], cr);
        copyPlane(dst.data[2], src.data[2], dst.stride[2], cr);
    }

    // Formats time as hours, minutes, seconds and milliseconds, then the frame number: 3661042 ms
    // of frame 7 reads 01:01:01.042 #7. Hours wrap at 100 to keep two digits. Even a 20-digit
    // frame number needs just 35 bytes with the terminator, so the buffer does not truncate.
    static std::string label(GstClockTime time, guint64 number) {
        const guint64 ms = time / GST_MSECOND;
        char text[48];
        g_snprintf(text, sizeof text, "%02u:%02u:%02u.%03u #%" G_GUINT64_FORMAT,
                   static_cast<unsigned>(ms / 3600000 % 100), static_cast<unsigned>(ms / 60000 % 60),
                   static_cast<unsigned>(ms / 1000 % 60), static_cast<unsigned>(ms % 1000), number);
        return text;
    }

    // Writes the text in white on a black box near the top-left corner; returns the box.
    Rect drawText(const Planes& p, const std::string& text) const {
        const int k = scale_;
        const int pad = 2 * k;
        // A glyph is 5 dots wide; the sixth is the gap to the next one.
        const int cell = 6 * k;
        // At 1080 lines k is 6, so the box starts at 24, 24 and a 16-character text takes 16 * 36
        // + 24 = 600 by 66 pixels. The + 1 rounds an odd height up to even rather than cutting off
        // a line.
        Rect box = clip({(4 * k) & ~1, (4 * k) & ~1,
                         (static_cast<int>(text.size()) * cell + 2 * pad) & ~1, (7 * k + 2 * pad + 1) & ~1});
        fillRect(p, box, kBlack);
        int x0 = box.x + pad;
        const int y0 = box.y + pad;
        for (char c : text) {
            const Glyph* g = glyphFor(c);
            if (g != nullptr) {
                for (int gy = 0; gy < 7; ++gy) {
                    for (int gx = 0; gx < 5; ++gx) {
                        // The mask starts at the leftmost of the 5 bits and moves right with gx.
                        // For the second row of '1', 0x0C, it matches at gx 1 and 2.
                        if ((g->rows[static_cast<std::size_t>(gy)] & (0x10 >> gx)) == 0) continue;
                        const Rect dot = clip({x0 + gx * k, y0 + gy * k, k, k});
                        // Luma alone is enough here, as fillRect has just made the box's chroma
                        // neutral. Writing chroma for single dots would bring rounding trouble
                        // when k is odd.
                        fillPlane(p.data[0], p.stride[0], dot, kWhite.y);
                    }
                }
            }
            // Advances for an unknown character too, which keeps the text as wide as the box
            // computed from its length.
            x0 += cell;
        }
        return box;
    }

    // Colour bars over the upper two thirds, a grey ramp below; rendered once per format.
    void renderBackground() {
        const Planes p = planesOf(background_.data());
        // Even, so that no chroma row is shared between the bars and the ramp.
        const int barsHeight = (height_ * 2 / 3) & ~1;
        for (std::size_t i = 0; i < kBars.size(); ++i) {
            const int x0 = (static_cast<int>(i) * width_ / 7) & ~1;
            // Each bar ends where the next begins, computed by the same formula, so rounding
            // leaves no gaps: at 1920 the first edges are 0, 274 and 548. The last bar runs to the
            // full width to take up the remainder.
            const int x1 = i + 1 == kBars.size() ? width_ : ((static_cast<int>(i) + 1) * width_ / 7) & ~1;
            fillRect(p, clip({x0, 0, x1 - x0, barsHeight}), kBars[i]);
        }
        const Rect ramp = clip({0, barsHeight, width_, height_ - barsHeight});
        for (int x = 0; x < width_; ++x) {
            // Runs from 16 at the left edge to 235 at the right. The lower bound of 1 on the
            // divisor avoids a division by zero for a frame one pixel wide.
            const auto y = static_cast<guint8>(16 + (219 * x) / std::max(1, width_ - 1));
            fillPlane(p.data[0], p.stride[0], {x, ramp.y, 1, ramp.h}, y);
        }
        const Rect cr = chroma(ramp);
        fillPlane(p.data[1], p.stride[1], cr, 128);
        fillPlane(p.data[2], p.stride[2], cr, 128);
    }

    GstVideoInfo info_;
    int width_ = 0;
    int height_ = 0;
    int scale_ = 1;
    int marker_ = 8;
    // One finished frame without marker or text. It is written during construction and just read
    // afterwards, as the source for new blocks and for repairs.
    std::vector<guint8> background_;
};

// ---------------------------------------------------------------------------------------------
// Recycled frames

class FrameStore;

// One frame's memory. It goes downstream wrapped in a read-only GstMemory; when the last buffer
// using it is released, GStreamer hands it back here (from whichever thread releases it).
struct FrameBlock {
    // Holds the background everywhere except in the `dirty` regions. paint relies on this, so
    // whoever writes to the data must record the area there.
    std::unique_ptr<guint8[]> data;
    std::vector<Rect> dirty;  // what was drawn over the background
    // Set while the frame is downstream, so that the store outlives the element if a consumer
    // holds the frame for longer. Empty while the block is idle.
    std::shared_ptr<FrameStore> store;
};

// The frames of one format that are not downstream at the moment.
class FrameStore {
public:
    // A few idle frames are enough: more only cost memory.
    static constexpr std::size_t kMaxIdle = 8;

    // Returns null when nothing is idle, and create then allocates. The block given back last goes
    // out first, with its old picture and dirty list intact.
    std::unique_ptr<FrameBlock> take() {
        std::lock_guard lock(mutex_);
        if (idle_.empty()) return nullptr;
        std::unique_ptr<FrameBlock> block = std::move(idle_.back());
        idle_.pop_back();
        return block;
    }

    void giveBack(std::unique_ptr<FrameBlock> block) {
        // Declared before the lock guard because locals are destroyed in reverse order: the mutex
        // is released first, then the frame's memory is freed.
        std::unique_ptr<FrameBlock> dropped;  // destroyed outside the lock
        std::lock_guard lock(mutex_);
        if (closed_ || idle_.size() >= kMaxIdle) {
            dropped = std::move(block);
        } else {
            idle_.push_back(std::move(block));
        }
    }

    // The format changed or the element stopped: frames still downstream are freed on return.
    void close() {
        std::vector<std::unique_ptr<FrameBlock>> dropped;
        std::lock_guard lock(mutex_);
        // Closing is final; setCaps makes a new store instead of reopening this one. That keeps
        // blocks of an old layout from being painted with a new Painter.
        closed_ = true;
        dropped.swap(idle_);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<FrameBlock>> idle_;
    bool closed_ = false;
};

void frameReleased(gpointer data) {
    takeOver(data);
    std::unique_ptr<FrameBlock> block(static_cast<FrameBlock*>(data));
    // Held in a local because the block's reference can be the last one once the element has
    // dropped the store. Without it the next line would destroy the store before giveBack is
    // called.
    const std::shared_ptr<FrameStore> store = block->store;
    block->store.reset();  // the store's idle list must not keep itself alive
    store->giveBack(std::move(block));
}

// ---------------------------------------------------------------------------------------------
// The element

// State of one element, owned by its GObject instance.
struct VirtualCamera {
    CameraPosition position = CameraPosition::back;
    // The test hook: the property's request, then the countdown kept by the streaming thread.
    std::atomic<guint> failRequest{0};
    // Separate from the countdown, as an armed countdown of 0 means that the next create call
    // fails, not that no failure was requested.
    bool failArmed = false;
    guint failCountdown = 0;

    // The other test hook: while `stalled`, no frame comes (the element waits, as a camera that
    // hangs does), until it is released or the element is shut down (`unlocking`).
    std::mutex stallMutex;
    std::condition_variable stallWake;
    bool stalled = false;
    bool unlocking = false;

    // Set by set_caps, used by create; both run on the streaming thread.
    std::unique_ptr<Painter> painter;
    // Shared with the blocks that are downstream, each of which finds its way back through its own
    // reference.
    std::shared_ptr<FrameStore> store;
    Fraction rate{30, 1};
    // One frame's time at that rate, for the latency query, which comes on any thread.
    std::atomic<GstClockTime> frameTime{GST_SECOND / 30};
    // Index of the next frame since start. It gives the timestamp, the buffer offsets and the
    // number in the picture.
    guint64 frames = 0;
    GstClockTime firstTime = GST_CLOCK_TIME_NONE;

    // Frames may still be downstream when the element goes; closing the store makes them free
    // themselves on return.
    ~VirtualCamera() {
        if (store) store->close();
    }

    // Computes the time from the frame index instead of adding up durations, so rounding errors do
    // not accumulate. At 30/1, frames 1, 2 and 3 start at 33333333, 66666666 and 100000000 ns. The
    // rate's numerator must not be zero, which setCaps ensures.
    [[nodiscard]] GstClockTime timeOf(guint64 frame) const {
        return gst_util_uint64_scale(frame, GST_SECOND * static_cast<guint64>(rate.den), static_cast<guint64>(rate.num));
    }
};

// GObject allocates this struct as plain memory and runs no C++ constructors, so the C++ state
// sits behind a pointer that instanceInit creates and finalize deletes. The parent has to stay the
// first member, since the casts between the GObject types and this one rely on a shared address.
struct VirtualCameraSrc {
    GstPushSrc parent;
    VirtualCamera* camera;
};

struct VirtualCameraSrcClass {
    GstPushSrcClass parent;
};

// Starts at 1 because GObject reserves property id 0.
enum Property : guint { kPropPosition = 1, kPropIsLive, kPropFailAfterFrames, kPropStall };

gpointer parentClass = nullptr;

VirtualCamera& cameraOf(gpointer instance) { return *static_cast<VirtualCameraSrc*>(instance)->camera; }
GstBaseSrc* baseSrcOf(gpointer instance) { return static_cast<GstBaseSrc*>(instance); }

GstCaps* capsOfTable(CameraPosition position) {
    GstCaps* caps = gst_caps_new_empty();
    for (const VirtualFormat& row : virtualCameraFormats(position)) {
        const CameraFormat& f = row.format;
        const RateRange& r = f.rates.front();
        GstStructure* s = gst_structure_new("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                            f.width, "height", G_TYPE_INT, f.height, "pixel-aspect-ratio",
                                            GST_TYPE_FRACTION, 1, 1, nullptr);
        // A GStreamer fraction range needs its minimum below its maximum, so a fixed rate such as
        // 30000/1001 has to be set as a plain fraction.
        if (r.min == r.max) {
            gst_structure_set(s, "framerate", GST_TYPE_FRACTION, r.max.num, r.max.den, nullptr);
        } else {
            gst_structure_set(s, "framerate", GST_TYPE_FRACTION_RANGE, r.min.num, r.min.den, r.max.num, r.max.den,
                              nullptr);
        }
        // Takes over the structure and drops it if the caps already cover it. For the back camera,
        // 1280 x 720 up to 30 vanishes behind the entry up to 60, so downstream sees that size
        // once.
        caps = gst_caps_merge_structure(caps, s);
    }
    return caps;
}

GstCaps* getCaps(GstBaseSrc* src, GstCaps* filter) {
    CapsRef caps = CapsRef::adopt(capsOfTable(cameraOf(src).position));
    // The filter comes first, so the result follows downstream's order of preference. The caller
    // receives its own reference to the caps.
    if (filter != nullptr) caps = CapsRef::adopt(gst_caps_intersect_full(filter, caps.get(), GST_CAPS_INTERSECT_FIRST));
    return caps.release();
}

// Without a request from downstream: 1920 x 1080 at 30 where the caps allow it.
GstCaps* fixate(GstBaseSrc* src, GstCaps* caps) {
    // Consumes the given reference and may return a copy, since shared caps must not be modified;
    // the result has to replace the pointer.
    caps = gst_caps_make_writable(caps);
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstStructure* s = gst_caps_get_structure(caps, i);
        gst_structure_fixate_field_nearest_int(s, "width", 1920);
        gst_structure_fixate_field_nearest_int(s, "height", 1080);
        gst_structure_fixate_field_nearest_fraction(s, "framerate", 30, 1);
    }
    // The base class settles the fields that are still open.
    return GST_BASE_SRC_CLASS(parentClass)->fixate(src, caps);
}

gboolean setCaps(GstBaseSrc* src, GstCaps* caps) {
    GstVideoInfo info;
    // Painter knows just the three-plane I420 layout, and timeOf divides by the rate's numerator,
    // so other formats and a zero rate are refused before any state changes.
    if (!gst_video_info_from_caps(&info, caps) || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420 ||
        GST_VIDEO_INFO_FPS_N(&info) <= 0) {
        return FALSE;
    }
    VirtualCamera& camera = cameraOf(src);
    // Blocks of the previous format that are still downstream return to their own, now closed,
    // store and are freed there.
    if (camera.store) camera.store->close();
    camera.painter = std::make_unique<Painter>(info);
    camera.store = std::make_shared<FrameStore>();
    camera.rate = {GST_VIDEO_INFO_FPS_N(&info), GST_VIDEO_INFO_FPS_D(&info)};
    camera.frameTime = camera.timeOf(1);
    return TRUE;
}

gboolean start(GstBaseSrc* src) {
    VirtualCamera& camera = cameraOf(src);
    // A restart counts from frame 0 again, and clearing firstTime makes the next create call take
    // a new starting point.
    camera.frames = 0;
    camera.firstTime = GST_CLOCK_TIME_NONE;
    return TRUE;
}

// Shutting down (flushing): a stalled create must return.
gboolean unlock(GstBaseSrc* src) {
    VirtualCamera& camera = cameraOf(src);
    std::lock_guard lock(camera.stallMutex);
    // Set under the mutex that the wait uses; otherwise a create call between checking its
    // condition and going to sleep could miss the wake-up and hang the shutdown.
    camera.unlocking = true;
    camera.stallWake.notify_all();
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* src) {
    VirtualCamera& camera = cameraOf(src);
    std::lock_guard lock(camera.stallMutex);
    // Must be cleared after a flush, or create would go on returning FLUSHING. The stall itself is
    // kept and takes effect again.
    camera.unlocking = false;
    return TRUE;
}

gboolean stop(GstBaseSrc* src) {
    VirtualCamera& camera = cameraOf(src);
    if (camera.store) camera.store->close();
    // Without a painter, create returns NOT_NEGOTIATED until setCaps has run again.
    camera.store.reset();
    camera.painter.reset();
    return TRUE;
}

// A live source is synchronised by the base class on these times.
void getTimes(GstBaseSrc* src, GstBuffer* buffer, GstClockTime* start, GstClockTime* end) {
    *start = GST_CLOCK_TIME_NONE;
    *end = GST_CLOCK_TIME_NONE;
    // With both times left unset the base class does not wait on the clock, so a source that is
    // not live delivers as fast as downstream accepts.
    if (!gst_base_src_is_live(src)) return;
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        *start = GST_BUFFER_PTS(buffer);
        if (GST_BUFFER_DURATION_IS_VALID(buffer)) *end = *start + GST_BUFFER_DURATION(buffer);
    }
}

gboolean query(GstBaseSrc* src, GstQuery* q) {
    if (GST_QUERY_TYPE(q) == GST_QUERY_LATENCY && gst_base_src_is_live(src)) {
        // Minimum and maximum latency are both one frame, 33333333 ns at 30/1. The value is atomic
        // because setCaps may change it while another thread asks.
        const GstClockTime frame = cameraOf(src).frameTime.load();
        gst_query_set_latency(q, TRUE, frame, frame);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(parentClass)->query(src, q);
}

// The running time now: frames of a live camera carry the time they were taken.
GstClockTime runningTimeNow(GstElement* element) {
    const ClockRef clock = ClockRef::adopt(gst_element_get_clock(element));
    if (!clock) return 0;
    const GstClockTime now = gst_clock_get_time(clock.get());
    const GstClockTime base = gst_element_get_base_time(element);
    // The times are unsigned, so a base time ahead of the clock would wrap to a huge value; it
    // counts as 0 instead.
    return now > base ? now - base : 0;
}

GstFlowReturn create(GstPushSrc* pushSrc, GstBuffer** out) {
    GstBaseSrc* src = baseSrcOf(pushSrc);
    VirtualCamera& camera = cameraOf(pushSrc);
    if (!camera.painter) return GST_FLOW_NOT_NEGOTIATED;

    {
        std::unique_lock lock(camera.stallMutex);
        // The condition also ends on `unlocking`, so a shutdown gets through while the stall is
        // still set. The flag is checked first after waking, and no frame goes out during a flush.
        camera.stallWake.wait(lock, [&] { return !camera.stalled || camera.unlocking; });
        if (camera.unlocking) return GST_FLOW_FLUSHING;
    }
    // The exchange consumes a request exactly once, even if the property is set at the same
    // moment. A request of 3 lets three more frames pass, counting 3, 2, 1, and the fourth create
    // call posts the error.
    if (const guint request = camera.failRequest.exchange(0); request > 0) {
        camera.failArmed = true;
        camera.failCountdown = request;
    }
    if (camera.failArmed) {
        if (camera.failCountdown == 0) {
            camera.failArmed = false;
            GST_ELEMENT_ERROR(src, RESOURCE, READ, ("The virtual camera stopped delivering frames."),
                              ("fail-after-frames reached"));
            return GST_FLOW_ERROR;
        }
        --camera.failCountdown;
    }

    if (!GST_CLOCK_TIME_IS_VALID(camera.firstTime)) {
        // A live camera's first frame carries the running time at which it was taken; otherwise
        // timestamps begin at 0. Later frames are placed by their index relative to this.
        camera.firstTime = gst_base_src_is_live(src) ? runningTimeNow(asElement(src)) : 0;
    }
    const GstClockTime pts = camera.firstTime + camera.timeOf(camera.frames);
    // The difference of two computed times, so each frame ends exactly where the next begins. At
    // 30/1 the third frame lasts 33333334 ns, the others before it 33333333.
    const GstClockTime duration = camera.timeOf(camera.frames + 1) - camera.timeOf(camera.frames);

    std::unique_ptr<FrameBlock> block = camera.store->take();
    if (!block) {
        block = std::make_unique<FrameBlock>();
        block->data = std::make_unique<guint8[]>(camera.painter->frameSize());
        std::memcpy(block->data.get(), camera.painter->background(), camera.painter->frameSize());
    }
    // Set again for recycled blocks too, because frameReleased cleared it before they went idle.
    block->store = camera.store;
    // The picture shows time since the first frame, not the timestamp, so a run's display starts
    // at 00:00:00.000 #0. Painting has to finish before the memory is wrapped and shared.
    camera.painter->paint(block->data.get(), block->dirty, pts - camera.firstTime, camera.frames);

    const gsize size = camera.painter->frameSize();
    // Fetched before the call below, where release() empties `block`; the order in which arguments
    // are evaluated is not fixed. From then on GStreamer owns the block and gives it up through
    // frameReleased.
    guint8* data = block->data.get();
    handOver(block.get());
    GstMemory* memory = gst_memory_new_wrapped(GST_MEMORY_FLAG_READONLY, data, size, 0, size, block.release(),
                                               frameReleased);
    GstBuffer* buffer = gst_buffer_new();
    gst_buffer_append_memory(buffer, memory);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = duration;
    GST_BUFFER_OFFSET(buffer) = camera.frames;
    GST_BUFFER_OFFSET_END(buffer) = camera.frames + 1;
    ++camera.frames;
    *out = buffer;
    return GST_FLOW_OK;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    VirtualCamera& camera = cameraOf(object);
    switch (id) {
        case kPropPosition: {
            const gchar* text = g_value_get_string(value);
            // Anything other than "front", including null, selects the back camera. getCaps reads
            // the position when asked, so caps already negotiated are not affected.
            camera.position = text != nullptr && std::strcmp(text, "front") == 0 ? CameraPosition::front
                                                                                 : CameraPosition::back;
            break;
        }
        case kPropIsLive:
            gst_base_src_set_live(baseSrcOf(object), g_value_get_boolean(value));
            break;
        case kPropFailAfterFrames:
            camera.failRequest.store(g_value_get_uint(value));
            break;
        case kPropStall: {
            std::lock_guard lock(camera.stallMutex);
            camera.stalled = g_value_get_boolean(value);
            // Wakes a waiting create call to check again: clearing the flag lets it go on, while
            // setting it leaves it waiting.
            camera.stallWake.notify_all();
            break;
        }
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    VirtualCamera& camera = cameraOf(object);
    switch (id) {
        case kPropPosition:
            g_value_set_string(value, camera.position == CameraPosition::front ? "front" : "back");
            break;
        case kPropIsLive:
            g_value_set_boolean(value, gst_base_src_is_live(baseSrcOf(object)));
            break;
        case kPropFailAfterFrames:
            // Reads the request that is still pending, not the countdown, so it falls back to 0
            // once the streaming thread has picked the value up.
            g_value_set_uint(value, camera.failRequest.load());
            break;
        case kPropStall: {
            std::lock_guard lock(camera.stallMutex);
            g_value_set_boolean(value, camera.stalled);
            break;
        }
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void finalize(GObject* object) {
    auto* self = static_cast<VirtualCameraSrc*>(static_cast<gpointer>(object));
    delete self->camera;
    self->camera = nullptr;
    // Chaining up comes last, since the parent's finalize ends with the instance being taken
    // apart.
    G_OBJECT_CLASS(parentClass)->finalize(object);
}

void instanceInit(GTypeInstance* instance, gpointer) {
    auto* self = static_cast<VirtualCameraSrc*>(static_cast<gpointer>(instance));
    self->camera = new VirtualCamera();
    GstBaseSrc* base = baseSrcOf(instance);
    // Timestamps and segments are in time, as create stamps its buffers in nanoseconds. The live
    // default set next matches the default declared for the is-live property.
    gst_base_src_set_format(base, GST_FORMAT_TIME);
    gst_base_src_set_live(base, TRUE);
}

void classInit(gpointer klass, gpointer) {
    // Needed by fixate, query and finalize, which hand on to the parent class.
    parentClass = g_type_class_peek_parent(klass);
    auto* objectClass = static_cast<GObjectClass*>(klass);
    objectClass->set_property = setProperty;
    objectClass->get_property = getProperty;
    objectClass->finalize = finalize;
    g_object_class_install_property(
        objectClass, kPropPosition,
        g_param_spec_string("position", "Position", "Which camera: back or front", "back",
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        objectClass, kPropIsLive,
        g_param_spec_boolean("is-live", "Is live", "Deliver frames at the negotiated rate", TRUE,
                             static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        objectClass, kPropFailAfterFrames,
        g_param_spec_uint("fail-after-frames", "Fail after frames",
                          "Post an error after this many more frames (0: never)", 0, G_MAXUINT, 0,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        objectClass, kPropStall,
        g_param_spec_boolean("stall", "Stall", "Deliver no frames while set (a hanging camera)", FALSE,
                             static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    auto* elementClass = static_cast<GstElementClass*>(klass);
    gst_element_class_set_static_metadata(elementClass, "Velvane virtual camera", "Source/Video",
                                          "A moving test card showing each frame's time and number",
                                          "Velvane");
    // The template is deliberately wider than the tables, since it belongs to the class and the
    // position to an instance; getCaps narrows it down. The table sizes and rates have to stay
    // within these limits.
    const CapsRef all = CapsRef::adopt(gst_caps_from_string("video/x-raw, format=(string)I420, width=(int)[1, 8192], "
                                                            "height=(int)[1, 8192], framerate=(fraction)[1/1, 240/1]"));
    gst_element_class_add_pad_template(elementClass,
                                       gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, all.get()));

    auto* baseClass = static_cast<GstBaseSrcClass*>(klass);
    baseClass->get_caps = getCaps;
    baseClass->fixate = fixate;
    baseClass->set_caps = setCaps;
    baseClass->start = start;
    baseClass->stop = stop;
    baseClass->unlock = unlock;
    baseClass->unlock_stop = unlockStop;
    baseClass->get_times = getTimes;
    baseClass->query = query;
    static_cast<GstPushSrcClass*>(klass)->create = create;
}

GType virtualCameraType() {
    // A type name can be registered once per process. The static local does so on first use, and
    // C++ makes that initialisation thread-safe.
    static const GType type = g_type_register_static_simple(
        GST_TYPE_PUSH_SRC, "VelvaneVirtualCamera", sizeof(VirtualCameraSrcClass), classInit,
        sizeof(VirtualCameraSrc), instanceInit, static_cast<GTypeFlags>(0));
    return type;
}

}  // namespace

// May be called repeatedly; the static makes later calls do nothing. Rank NONE keeps automatic
// element selection from picking the virtual camera, so it has to be created by name.
void registerVirtualCameraElement() {
    static const bool registered =
        gst_element_register(nullptr, kVirtualCameraElement, GST_RANK_NONE, virtualCameraType()) != FALSE;
    (void)registered;
}

}  // namespace velvane::platform::gst
