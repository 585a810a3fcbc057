#include "platform/gst/playback/gst_movie_player.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include <malloc.h>

#include "platform/capture.h"
#include "platform/gst/bus_observer.h"
#include "platform/gst/gst_platform.h"
#include "platform/gst/gst_ref.h"
#include "platform/gst/playback/picture_orientation.h"
#include "platform/gst/video_frame_feed.h"
#include "platform/handover.h"
#include "platform/posix/processors.h"

namespace velvane::platform::gst {

std::optional<int> uprightTurn(std::string_view imageOrientation) {
    if (imageOrientation == "rotate-0") return 0;
    if (imageOrientation == "rotate-90") return 90;
    if (imageOrientation == "rotate-180") return 180;
    if (imageOrientation == "rotate-270") return 270;
    return std::nullopt;
}

namespace {

// Far beyond what a playable file needs to show its first picture, even on a loaded machine.
constexpr int kPrerollBoundMs = 15000;

// libav's decoders run a thread per processor, each holding pictures of its own: on 15 processors a
// 3840 x 2160 clip took 845 MB, where four threads take 290 MB and still decode it six times faster
// than it plays.
constexpr int kMostDecoderThreads = 4;

void limitDecoderThreads(GstElement*, GstElement* element, gpointer) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads") == nullptr) return;
    g_object_set(element, "max-threads", std::min(platform::usableProcessors(), kMostDecoderThreads), nullptr);
}

double seconds(gint64 nanoseconds) { return static_cast<double>(nanoseconds) / static_cast<double>(GST_SECOND); }

class GstMoviePlayer final : public MoviePlayer {
public:
    GstMoviePlayer(const std::filesystem::path& file, qt::VideoPicture* target, PlaybackOutputs outputs, PlaybackHandler handler)
        : handler_(std::move(handler)) {
        prerollBound_.setSingleShot(true);
        prerollBound_.setInterval(kPrerollBoundMs);
        QObject::connect(&prerollBound_, &QTimer::timeout, &context_, [this] { fail(); });
        build(file, target, std::move(outputs));
        if (!pipeline_) {
            post(PlaybackEvent::failed);
            return;
        }
        prerollBound_.start();
        applyState();
    }

    ~GstMoviePlayer() override {
        if (!pipeline_) return;
        // NULL stops every streaming thread, so no bus message can arrive after the handler is gone.
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        bus_.reset();
        pipeline_.reset();
        // The pipeline's threads freed their smaller blocks into the C library's heaps (one per
        // thread); hand the pages that are now wholly free back to the system.
        malloc_trim(0);
    }

    GstMoviePlayer(const GstMoviePlayer&) = delete;
    GstMoviePlayer& operator=(const GstMoviePlayer&) = delete;

    void setPlaying(bool playing) override {
        if (failed_) return;
        playing_ = playing;
        applyState();
    }

    bool seek(double target) override {
        if (!pipeline_ || failed_ || !std::isfinite(target)) return false;
        target = std::max(target, 0.0);
        const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
        return gst_element_seek_simple(pipeline_.get(), GST_FORMAT_TIME, flags,
                                       static_cast<gint64>(std::llround(target * GST_SECOND))) != FALSE;
    }

    std::optional<double> position() const override {
        gint64 nanoseconds = 0;
        if (!pipeline_ || !gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &nanoseconds) || nanoseconds < 0)
            return std::nullopt;
        return seconds(nanoseconds);
    }

    std::optional<double> duration() const override {
        gint64 nanoseconds = 0;
        if (!pipeline_ || !gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &nanoseconds) || nanoseconds < 0)
            return std::nullopt;
        return seconds(nanoseconds);
    }

    int pictureTurn() const override { return pictureTurn_; }

    void limitPictureSize(int width, int height) override {
        if (!frameSize_) return;
        // The scaler keeps the picture's shape within these bounds; a smaller picture passes as it is.
        const CapsRef caps = videoFrameSinkCaps();
        if (width > 0 && height > 0) {
            gst_caps_set_simple(caps.get(), "width", GST_TYPE_INT_RANGE, 1, width, "height", GST_TYPE_INT_RANGE, 1,
                                height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        }
        g_object_set(frameSize_.get(), "caps", caps.get(), nullptr);
    }

private:
    void build(const std::filesystem::path& file, qt::VideoPicture* target, PlaybackOutputs outputs) {
        ElementRef playbin = makeElement("playbin");
        if (!playbin) return;
        const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded();
        g_object_set(playbin.get(), "uri", uri.constData(), nullptr);
        g_signal_connect(playbin.get(), "element-setup", G_CALLBACK(limitDecoderThreads), nullptr);
        if (outputs.sound) g_object_set(playbin.get(), "audio-sink", outputs.sound.get(), nullptr);

        ElementRef videoSink = std::move(outputs.pictures);
        if (!videoSink && target != nullptr) {
            // decoder -> scale and convert to RGB (small by then) -> frames to the picture item
            videoSink = makeBin("velvane-clip-picture");
            ElementRef scale = makeElement("videoconvertscale");
            ElementRef size = makeElement("capsfilter");
            ElementRef feed = makeVideoFrameSink(target, true);
            if (videoSink && scale && size && feed) {
                gst_bin_add_many(asBin(videoSink.get()), scale.get(), size.get(), feed.get(), nullptr);
                gst_element_link_many(scale.get(), size.get(), feed.get(), nullptr);
                const PadRef entrance = PadRef::adopt(gst_element_get_static_pad(scale.get(), "sink"));
                gst_element_add_pad(videoSink.get(), gst_ghost_pad_new("sink", entrance.get()));
                frameSize_ = size;
                limitPictureSize(0, 0);
            } else {
                videoSink.reset();  // the picture stays black; the clip still plays
            }
        }
        if (!videoSink) {
            // No picture, but frames are still consumed in time so that playback and the clock run.
            videoSink = makeElement("fakesink");
            if (videoSink) g_object_set(videoSink.get(), "sync", TRUE, nullptr);
        }
        if (videoSink) g_object_set(playbin.get(), "video-sink", videoSink.get(), nullptr);

        bus_ = std::make_unique<BusObserver>(BusRef::adopt(gst_element_get_bus(playbin.get())));
        bus_->addFilter([this](GstMessage* message) { return busMessage(message); });
        pipeline_ = std::move(playbin);
    }

    void applyState() {
        if (!pipeline_) return;
        const GstState state = playing_ ? GST_STATE_PLAYING : GST_STATE_PAUSED;
        if (gst_element_set_state(pipeline_.get(), state) == GST_STATE_CHANGE_FAILURE) {
            QMetaObject::invokeMethod(&context_, handedOver([this] { fail(); }), Qt::QueuedConnection);
        }
    }

    // Called on whichever thread posts the message; hands what matters to the main thread.
    bool busMessage(GstMessage* message) {
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        switch (type) {
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_EOS:
        case GST_MESSAGE_DURATION_CHANGED:
        case GST_MESSAGE_ASYNC_DONE:  // prerolled, or a seek finished: the length and position are known
            // Queued on the context, which goes with the player: events still queued then are dropped.
            // From a streaming or the bus thread: see handover.h.
            QMetaObject::invokeMethod(&context_, handedOver([this, type] { handle(type); }), Qt::QueuedConnection);
            return true;
        default:
            return false;
        }
    }

    void handle(GstMessageType type) {
        if (failed_) return;
        switch (type) {
        case GST_MESSAGE_ERROR:
            fail();
            break;
        case GST_MESSAGE_EOS:
            playing_ = false;
            applyState();
            handler_(PlaybackEvent::ended);
            break;
        default:
            if (type == GST_MESSAGE_ASYNC_DONE) {
                prerollBound_.stop();
                prerolled_ = true;
            }
            // A length announced before the first picture cannot be read yet: that picture's
            // ready tells it.
            if (!prerolled_) break;
            updatePictureTurn();
            handler_(PlaybackEvent::ready);
            break;
        }
    }

    void updatePictureTurn() {
        GstTagList* raw = nullptr;
        g_signal_emit_by_name(pipeline_.get(), "get-video-tags", 0, &raw);
        const auto tags = TagListRef::adopt(raw);
        int turn = 0;
        gchar* value = nullptr;
        if (tags && gst_tag_list_get_string(tags.get(), GST_TAG_IMAGE_ORIENTATION, &value)) {
            const GlibString orientation(value);
            turn = uprightTurn(orientation.str()).value_or(0);
        }
        pictureTurn_ = turn;
    }

    void fail() {
        prerollBound_.stop();
        if (failed_) return;
        failed_ = true;
        playing_ = false;
        handler_(PlaybackEvent::failed);
    }

    void post(PlaybackEvent event) {
        QMetaObject::invokeMethod(&context_, [this, event] {
            if (event == PlaybackEvent::failed) {
                fail();
            } else {
                handler_(event);
            }
        }, Qt::QueuedConnection);
    }

    PlaybackHandler handler_;
    // What the main thread's events for this player are queued on; they go with it.
    QObject context_;
    QTimer prerollBound_;
    ElementRef pipeline_;
    std::unique_ptr<BusObserver> bus_;  // the pipeline's
    ElementRef frameSize_;  // the filter that keeps frames at the picture's size
    bool playing_ = false;
    bool failed_ = false;
    bool prerolled_ = false;  // the first picture was shown
    int pictureTurn_ = 0;
};

}  // namespace

std::unique_ptr<MoviePlayer> makeMoviePlayer(const std::filesystem::path& file, const PreviewSurface* picture,
                                             PlaybackHandler handler) {
    initializeGStreamer();
    qt::VideoPicture* target = picture != nullptr ? videoPictureOf(static_cast<QObject*>(picture->nativeItem())) : nullptr;
    return std::make_unique<GstMoviePlayer>(file, target, PlaybackOutputs{}, std::move(handler));
}

std::unique_ptr<MoviePlayer> makeMoviePlayer(const std::filesystem::path& file, PlaybackOutputs outputs,
                                             PlaybackHandler handler) {
    initializeGStreamer();
    return std::make_unique<GstMoviePlayer>(file, nullptr, std::move(outputs), std::move(handler));
}

}  // namespace velvane::platform::gst
