#include "platform/gst/video_frame_feed.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QObject>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/gst/gst_platform.h"
#include "platform/handover.h"

namespace velvane::platform::gst {

namespace {

struct FormatPair {
    GstVideoFormat gst;
    QVideoFrameFormat::PixelFormat qt;
};

// Qt draws these without converting them on the processor first.
constexpr FormatPair kFormats[] = {
    {GST_VIDEO_FORMAT_I420, QVideoFrameFormat::Format_YUV420P}, {GST_VIDEO_FORMAT_NV12, QVideoFrameFormat::Format_NV12},
    {GST_VIDEO_FORMAT_YUY2, QVideoFrameFormat::Format_YUYV},    {GST_VIDEO_FORMAT_UYVY, QVideoFrameFormat::Format_UYVY},
    {GST_VIDEO_FORMAT_RGBA, QVideoFrameFormat::Format_RGBA8888}, {GST_VIDEO_FORMAT_BGRA, QVideoFrameFormat::Format_BGRA8888},
    {GST_VIDEO_FORMAT_RGBx, QVideoFrameFormat::Format_RGBX8888}, {GST_VIDEO_FORMAT_BGRx, QVideoFrameFormat::Format_BGRX8888},
};

QVideoFrameFormat::ColorSpace colourSpace(GstVideoColorMatrix matrix) {
    switch (matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT601: return QVideoFrameFormat::ColorSpace_BT601;
    case GST_VIDEO_COLOR_MATRIX_BT709: return QVideoFrameFormat::ColorSpace_BT709;
    case GST_VIDEO_COLOR_MATRIX_BT2020: return QVideoFrameFormat::ColorSpace_BT2020;
    default: return QVideoFrameFormat::ColorSpace_Undefined;
    }
}

// Lives on the target's thread as the target's child, so it goes with the target, or with the sink,
// whichever goes first. The mailbox is shared with the streaming thread, which leaves the newest frame in it and asks for one delivery
// at a time.
class FrameRelay;

struct Mailbox {
    std::mutex mutex;
    FrameRelay* relay = nullptr;  // guarded by mutex; null once the target has gone
    QVideoFrame pending;          // guarded by mutex
    bool posted = false;          // guarded by mutex: a delivery is queued
    // Streaming thread only: the format of the frames now coming.
    CapsRef caps;
    GstVideoInfo info{};
    bool infoValid = false;
};

class FrameRelay final : public QObject {
public:
    FrameRelay(QVideoSink* target, std::shared_ptr<Mailbox> mailbox)
        : QObject(target), target_(target), mailbox_(std::move(mailbox)) {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->relay = this;
    }
    ~FrameRelay() override {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->relay = nullptr;
        mailbox_->pending = QVideoFrame();
    }
    FrameRelay(const FrameRelay&) = delete;
    FrameRelay& operator=(const FrameRelay&) = delete;

    void deliver() {
        QVideoFrame frame;
        {
            std::lock_guard lock(mailbox_->mutex);
            frame = std::exchange(mailbox_->pending, QVideoFrame());
            mailbox_->posted = false;
        }
        if (frame.isValid()) target_->setVideoFrame(frame);
    }

private:
    QVideoSink* target_;  // the parent
    std::shared_ptr<Mailbox> mailbox_;
};

void deliver(Mailbox& mailbox, const SampleRef& sample) {
    if (!sample) return;
    GstCaps* caps = gst_sample_get_caps(sample.get());
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (caps == nullptr || buffer == nullptr) return;
    if (mailbox.caps.get() != caps) {
        mailbox.caps = CapsRef::retain(caps);
        mailbox.infoValid = gst_video_info_from_caps(&mailbox.info, caps);
    }
    if (!mailbox.infoValid) return;
    QVideoFrame frame = toQtFrame(mailbox.info, buffer);
    if (!frame.isValid()) return;

    std::lock_guard lock(mailbox.mutex);
    if (mailbox.relay == nullptr) return;
    mailbox.pending = std::move(frame);
    if (!mailbox.posted) {
        mailbox.posted = true;
        // Under the lock: the relay cannot go before the delivery is queued, and a queued delivery
        // goes with it.
        FrameRelay* relay = mailbox.relay;
        QMetaObject::invokeMethod(relay, handedOver([relay] { relay->deliver(); }), Qt::QueuedConnection);
    }
}

GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    deliver(**static_cast<std::shared_ptr<Mailbox>*>(data), SampleRef::adopt(gst_app_sink_pull_sample(sink)));
    return GST_FLOW_OK;
}

// A paused player shows its first picture (and the picture after a seek) this way.
GstFlowReturn onPreroll(GstAppSink* sink, gpointer data) {
    deliver(**static_cast<std::shared_ptr<Mailbox>*>(data), SampleRef::adopt(gst_app_sink_pull_preroll(sink)));
    return GST_FLOW_OK;
}

// The sink is gone (any thread): its relay goes too, on its own thread, unless the target took it,
// and a frame still on its way to the main thread is never shown.
void releaseMailbox(gpointer data) {
    const std::unique_ptr<std::shared_ptr<Mailbox>> mailbox(static_cast<std::shared_ptr<Mailbox>*>(data));
    QVideoFrame dropped;  // freed after the lock
    std::lock_guard lock((*mailbox)->mutex);
    dropped = std::exchange((*mailbox)->pending, QVideoFrame());
    if ((*mailbox)->relay != nullptr) (*mailbox)->relay->deleteLater();
}

}  // namespace

CapsRef videoFrameSinkCaps() {
    GValue list = G_VALUE_INIT;
    g_value_init(&list, GST_TYPE_LIST);
    for (const FormatPair& pair : kFormats) {
        GValue item = G_VALUE_INIT;
        g_value_init(&item, G_TYPE_STRING);
        g_value_set_static_string(&item, gst_video_format_to_string(pair.gst));
        gst_value_list_append_and_take_value(&list, &item);
    }
    CapsRef caps = CapsRef::adopt(gst_caps_new_empty_simple("video/x-raw"));
    gst_caps_set_value(caps.get(), "format", &list);
    g_value_unset(&list);
    return caps;
}

std::optional<QVideoFrameFormat::PixelFormat> qtPixelFormat(GstVideoFormat format) {
    const auto* found = std::find_if(std::begin(kFormats), std::end(kFormats), [&](const FormatPair& p) { return p.gst == format; });
    if (found == std::end(kFormats)) return std::nullopt;
    return found->qt;
}

QVideoFrame toQtFrame(const GstVideoInfo& info, GstBuffer* buffer) {
    const std::optional<QVideoFrameFormat::PixelFormat> pixels = qtPixelFormat(GST_VIDEO_INFO_FORMAT(&info));
    if (!pixels || GST_VIDEO_INFO_WIDTH(&info) <= 0 || GST_VIDEO_INFO_HEIGHT(&info) <= 0) return {};
    QVideoFrameFormat format(QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)), *pixels);
    format.setColorSpace(colourSpace(info.colorimetry.matrix));
    if (info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255) {
        format.setColorRange(QVideoFrameFormat::ColorRange_Full);
    } else if (info.colorimetry.range == GST_VIDEO_COLOR_RANGE_16_235) {
        format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    }

    GstVideoFrame source;
    // A buffer smaller than its caps say fails here instead of being read past its end.
    if (!gst_video_frame_map(&source, const_cast<GstVideoInfo*>(&info), buffer, GST_MAP_READ)) return {};
    QVideoFrame frame(format);
    bool copied = frame.map(QVideoFrame::WriteOnly) && frame.planeCount() == static_cast<int>(GST_VIDEO_FRAME_N_PLANES(&source));
    if (copied) {
        const GstVideoFormatInfo* finfo = source.info.finfo;
        for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&source); ++plane) {
            // The first component stored in this plane gives the plane's rows and their width.
            guint component = 0;
            while (component < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(finfo) && GST_VIDEO_FORMAT_INFO_PLANE(finfo, component) != plane) {
                ++component;
            }
            const int rowBytes = GST_VIDEO_FRAME_COMP_WIDTH(&source, component) * GST_VIDEO_FRAME_COMP_PSTRIDE(&source, component);
            const int sourceStride = GST_VIDEO_FRAME_PLANE_STRIDE(&source, plane);
            const int targetStride = frame.bytesPerLine(static_cast<int>(plane));
            if (targetStride <= 0 || rowBytes > targetStride || rowBytes > sourceStride) {
                copied = false;
                break;
            }
            // Of an odd height, Qt keeps one chroma row less than GStreamer (it rounds down): the
            // rows Qt has room for.
            const auto room = static_cast<int>(frame.mappedBytes(static_cast<int>(plane)) / targetStride);
            const int rows = std::min(GST_VIDEO_FRAME_COMP_HEIGHT(&source, component), room);
            const auto* from = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&source, plane));
            std::uint8_t* to = frame.bits(static_cast<int>(plane));
            for (int row = 0; row < rows; ++row) {
                std::memcpy(to + static_cast<std::ptrdiff_t>(row) * targetStride,
                            from + static_cast<std::ptrdiff_t>(row) * sourceStride, static_cast<std::size_t>(rowBytes));
            }
        }
    }
    if (frame.isMapped()) frame.unmap();
    gst_video_frame_unmap(&source);
    return copied ? frame : QVideoFrame();
}

QVideoSink* videoSinkOf(QObject* item) {
    if (item == nullptr) return nullptr;
    if (auto* sink = qobject_cast<QVideoSink*>(item)) return sink;
    // VideoOutput offers its sink through an invokable method, not a property.
    QVideoSink* sink = nullptr;
    if (item->metaObject()->indexOfMethod("videoSink()") < 0) return nullptr;
    QMetaObject::invokeMethod(item, "videoSink", Qt::DirectConnection, Q_RETURN_ARG(QVideoSink*, sink));
    return sink;
}

ElementRef makeVideoFrameSink(QVideoSink* target, bool sync) {
    if (target == nullptr) return {};
    initializeGStreamer();
    ElementRef sink = makeElement("appsink");
    if (!sink) return {};
    const CapsRef caps = videoFrameSinkCaps();
    // One frame waits at most; an older one is dropped for a newer. No waiting for a first frame
    // when the sink does not follow the clock: a closed gate before it never lets one through.
    g_object_set(sink.get(), "caps", caps.get(), "sync", sync ? TRUE : FALSE, "async", sync ? TRUE : FALSE,
                 "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE, "qos", sync ? TRUE : FALSE, nullptr);
    auto mailbox = std::make_shared<Mailbox>();
    new FrameRelay(target, mailbox);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    callbacks.new_preroll = onPreroll;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, new std::shared_ptr<Mailbox>(std::move(mailbox)),
                               releaseMailbox);
    return sink;
}

}  // namespace velvane::platform::gst
