#include "platform/gst/video_frame_feed.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QObject>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/gst/gst_platform.h"
#include "platform/handover.h"
#include "platform/qt/video_picture.h"

namespace velvane::platform::gst {

namespace {

struct FormatPair {
    GstVideoFormat gst;
    QImage::Format qt;
};

// Uploaded as it is, byte for byte, on every graphics interface, and drawn opaque (no blending).
constexpr FormatPair kFormats[] = {
    {GST_VIDEO_FORMAT_RGBx, QImage::Format_RGBX8888},
};

// Lives on the target's thread as the target's child, so it goes with the target, or with the sink,
// whichever goes first. The mailbox is shared with the streaming thread, which leaves the newest frame in it and asks for one delivery
// at a time.
class FrameRelay;

struct Mailbox {
    std::mutex mutex;
    FrameRelay* relay = nullptr;  // guarded by mutex; null once the target has gone
    QImage pending;               // guarded by mutex
    bool posted = false;          // guarded by mutex: a delivery is queued
    // Streaming thread only: the format of the frames now coming.
    CapsRef caps;
    GstVideoInfo info{};
    bool infoValid = false;
};

class FrameRelay final : public QObject {
public:
    FrameRelay(qt::VideoPicture* target, std::shared_ptr<Mailbox> mailbox)
        : QObject(target), target_(target), mailbox_(std::move(mailbox)) {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->relay = this;
    }
    ~FrameRelay() override {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->relay = nullptr;
        mailbox_->pending = QImage();
    }
    FrameRelay(const FrameRelay&) = delete;
    FrameRelay& operator=(const FrameRelay&) = delete;

    void deliver() {
        QImage picture;
        {
            std::lock_guard lock(mailbox_->mutex);
            picture = std::exchange(mailbox_->pending, QImage());
            mailbox_->posted = false;
        }
        if (!picture.isNull()) target_->setPicture(std::move(picture));
    }

private:
    qt::VideoPicture* target_;  // the parent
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
    QImage picture = toQtImage(mailbox.info, buffer);
    if (picture.isNull()) return;

    std::lock_guard lock(mailbox.mutex);
    if (mailbox.relay == nullptr) return;
    mailbox.pending = std::move(picture);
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
    QImage dropped;  // freed after the lock
    std::lock_guard lock((*mailbox)->mutex);
    dropped = std::exchange((*mailbox)->pending, QImage());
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

std::optional<QImage::Format> qtImageFormat(GstVideoFormat format) {
    const auto* found = std::find_if(std::begin(kFormats), std::end(kFormats), [&](const FormatPair& p) { return p.gst == format; });
    if (found == std::end(kFormats)) return std::nullopt;
    return found->qt;
}

QImage toQtImage(const GstVideoInfo& info, GstBuffer* buffer) {
    const std::optional<QImage::Format> format = qtImageFormat(GST_VIDEO_INFO_FORMAT(&info));
    if (!format || GST_VIDEO_INFO_WIDTH(&info) <= 0 || GST_VIDEO_INFO_HEIGHT(&info) <= 0) return {};
    GstVideoFrame source;
    // A buffer smaller than its caps say fails here instead of being read past its end.
    if (!gst_video_frame_map(&source, const_cast<GstVideoInfo*>(&info), buffer, GST_MAP_READ)) return {};
    QImage picture(GST_VIDEO_FRAME_WIDTH(&source), GST_VIDEO_FRAME_HEIGHT(&source), *format);
    const int rowBytes = GST_VIDEO_FRAME_WIDTH(&source) * GST_VIDEO_FRAME_COMP_PSTRIDE(&source, 0);
    const int sourceStride = GST_VIDEO_FRAME_PLANE_STRIDE(&source, 0);
    const bool fits = !picture.isNull() && rowBytes <= sourceStride && rowBytes <= picture.bytesPerLine();
    if (fits) {
        const auto* from = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&source, 0));
        for (int row = 0; row < picture.height(); ++row) {
            std::memcpy(picture.scanLine(row), from + static_cast<std::ptrdiff_t>(row) * sourceStride,
                        static_cast<std::size_t>(rowBytes));
        }
    }
    gst_video_frame_unmap(&source);
    return fits ? picture : QImage();
}

qt::VideoPicture* videoPictureOf(QObject* item) { return qobject_cast<qt::VideoPicture*>(item); }

ElementRef makeVideoFrameSink(qt::VideoPicture* target, bool sync) {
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
