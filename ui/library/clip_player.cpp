#include "ui/library/clip_player.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <memory>

#include <malloc.h>

#include "platform/gst/gst_platform.h"
#include "platform/gst/video_frame_feed.h"
#include "platform/posix/processors.h"
#include "ui/library/property_update.h"

namespace velvane::recordings {

namespace {

using platform::gst::BusRef;
using platform::gst::ElementRef;
using platform::gst::makeElement;

constexpr int kPositionIntervalMs = 200;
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

}  // namespace

std::optional<int> uprightTurn(std::string_view imageOrientation) {
    if (imageOrientation == "rotate-0") return 0;
    if (imageOrientation == "rotate-90") return 90;
    if (imageOrientation == "rotate-180") return 180;
    if (imageOrientation == "rotate-270") return 270;
    return std::nullopt;
}

ClipPlayer::ClipPlayer(QQuickItem* parent) : QQuickItem(parent) {
    platform::gst::initializeGStreamer();
    positionTimer_.setInterval(kPositionIntervalMs);
    connect(&positionTimer_, &QTimer::timeout, this, &ClipPlayer::updatePosition);
    prerollBound_.setSingleShot(true);
    prerollBound_.setInterval(kPrerollBoundMs);
    connect(&prerollBound_, &QTimer::timeout, this, &ClipPlayer::setFailed);
}

ClipPlayer::~ClipPlayer() {
    if (!pipeline_) return;
    // NULL stops every streaming thread, so no bus message can arrive after the handler is gone.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    bus_.reset();
    pipeline_.reset();
    // The pipeline's threads freed their smaller blocks into the C library's heaps (one per
    // thread); hand the pages that are now wholly free back to the system.
    malloc_trim(0);
}

void ClipPlayer::setSource(const QString& source) {
    if (source == source_) return;
    if (pipeline_) {
        qWarning("ClipPlayer: the source is fixed once the player has started");
        return;
    }
    source_ = source;
    emit sourceChanged();
}

void ClipPlayer::componentComplete() {
    QQuickItem::componentComplete();
    setUp();
}

void ClipPlayer::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange && data.window != nullptr && isComponentComplete()) setUp();
}

void ClipPlayer::setUp() {
    if (pipeline_ || !isComponentComplete()) return;
    // Where the picture can go is known only once the window's scene graph runs: Qt's video item
    // needs a renderer on a graphics interface (OpenGL, Vulkan), not the software one.
    QQuickWindow* win = window();
    if (win == nullptr) return;
    if (!win->isSceneGraphInitialized()) {
        connect(win, &QQuickWindow::sceneGraphInitialized, this, &ClipPlayer::setUp,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
        return;
    }
    if (QSGRendererInterface::isApiRhiBased(win->rendererInterface()->graphicsApi())) createVideoItem();
    buildPipeline();
    start();
}

void ClipPlayer::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    layOutVideoItem();
}

void ClipPlayer::layOutVideoItem() {
    QQuickItem* item = videoItem_;
    if (item == nullptr) return;
    // A quarter turn swaps the sides: the item is laid out across the turned area and turned about
    // its centre, so that it covers this item exactly and fits the upright picture inside.
    const bool sideways = pictureRotation_ % 180 != 0;
    const QSizeF area = sideways ? QSizeF(height(), width()) : size();
    item->setTransformOrigin(QQuickItem::Center);
    item->setSize(area);
    item->setPosition(QPointF((width() - area.width()) / 2, (height() - area.height()) / 2));
    item->setRotation(pictureRotation_);
    limitFrameSize();
}

void ClipPlayer::limitFrameSize() {
    if (!frameSize_ || videoItem_ == nullptr) return;
    // Frames no larger than the item shows them, in device pixels, proportions kept (the scaler
    // keeps the picture's shape within these bounds); a smaller picture passes as it is.
    const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    const int width = std::max(1, static_cast<int>(std::lround(videoItem_->width() * ratio)));
    const int height = std::max(1, static_cast<int>(std::lround(videoItem_->height() * ratio)));
    const platform::gst::CapsRef caps = platform::gst::videoFrameSinkCaps();
    if (videoItem_->width() > 0 && videoItem_->height() > 0) {
        gst_caps_set_simple(caps.get(), "width", GST_TYPE_INT_RANGE, 1, width, "height", GST_TYPE_INT_RANGE, 1, height,
                            "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    }
    g_object_set(frameSize_.get(), "caps", caps.get(), nullptr);
}

void ClipPlayer::updatePictureRotation() {
    if (!pipeline_) return;
    GstTagList* raw = nullptr;
    g_signal_emit_by_name(pipeline_.get(), "get-video-tags", 0, &raw);
    const auto tags = platform::gst::TagListRef::adopt(raw);
    int turn = 0;
    gchar* value = nullptr;
    if (tags && gst_tag_list_get_string(tags.get(), GST_TAG_IMAGE_ORIENTATION, &value)) {
        const platform::gst::GlibString orientation(value);
        turn = uprightTurn(orientation.str()).value_or(0);
    }
    if (turn == pictureRotation_) return;
    pictureRotation_ = turn;
    layOutVideoItem();
    emit pictureRotationChanged();
}

void ClipPlayer::createVideoItem() {
    QQmlEngine* engine = qmlEngine(this);
    if (engine == nullptr) return;
    QQmlComponent component(engine);
    component.setData("import QtMultimedia\nVideoOutput { fillMode: VideoOutput.PreserveAspectFit }", QUrl());
    auto* item = qobject_cast<QQuickItem*>(component.create());
    if (item == nullptr) {
        qWarning("ClipPlayer: no video item: %s", qPrintable(component.errorString()));
        return;
    }
    item->setParent(this);
    item->setParentItem(this);
    videoItem_ = item;
    layOutVideoItem();
    emit hasPictureChanged();
}

void ClipPlayer::buildPipeline() {
    ElementRef playbin = makeElement("playbin");
    if (!playbin) {
        setFailed();
        return;
    }
    const QByteArray uri = QUrl::fromLocalFile(source_).toEncoded();
    g_object_set(playbin.get(), "uri", uri.constData(), nullptr);
    g_signal_connect(playbin.get(), "element-setup", G_CALLBACK(limitDecoderThreads), nullptr);

    ElementRef videoSink;
    QVideoSink* target = platform::gst::videoSinkOf(videoItem_);
    if (target != nullptr) {
        // decoder -> scale (convert only what Qt cannot draw) -> frames to the item's video sink
        videoSink = platform::gst::makeBin("velvane-clip-picture");
        ElementRef scale = makeElement("videoconvertscale");
        ElementRef size = makeElement("capsfilter");
        ElementRef feed = platform::gst::makeVideoFrameSink(target, true);
        if (videoSink && scale && size && feed) {
            gst_bin_add_many(platform::gst::asBin(videoSink.get()), scale.get(), size.get(), feed.get(), nullptr);
            gst_element_link_many(scale.get(), size.get(), feed.get(), nullptr);
            const platform::gst::PadRef entrance = platform::gst::PadRef::adopt(gst_element_get_static_pad(scale.get(), "sink"));
            gst_element_add_pad(videoSink.get(), gst_ghost_pad_new("sink", entrance.get()));
            frameSize_ = size;
            limitFrameSize();
        } else {
            videoSink.reset();  // the item stays black; the clip still plays
        }
    }
    if (!videoSink) {
        // No picture, but frames are still consumed in time so that playback and the clock run.
        videoSink = makeElement("fakesink");
        if (videoSink) g_object_set(videoSink.get(), "sync", TRUE, nullptr);
    }
    if (videoSink) g_object_set(playbin.get(), "video-sink", videoSink.get(), nullptr);

    bus_ = std::make_unique<platform::gst::BusObserver>(BusRef::adopt(gst_element_get_bus(playbin.get())));
    bus_->addFilter([this](GstMessage* message) { return busMessage(message); });
    pipeline_ = std::move(playbin);
}

void ClipPlayer::start() {
    if (started_ || !pipeline_) return;
    started_ = true;
    prerollBound_.start();
    applyState();
}

void ClipPlayer::applyState() {
    if (!started_ || !pipeline_) return;
    // Paused shows the first picture and learns the length; nothing plays until asked.
    const GstState state = playing_ ? GST_STATE_PLAYING : GST_STATE_PAUSED;
    if (gst_element_set_state(pipeline_.get(), state) == GST_STATE_CHANGE_FAILURE) setFailed();
}

void ClipPlayer::play() {
    if (failed_ || playing_) return;
    if (ended_) {
        ended_ = false;
        seek(0);
    }
    setPlaying(true);
    applyState();
}

void ClipPlayer::pause() {
    if (!playing_) return;
    setPlaying(false);
    applyState();
    updatePosition();
}

void ClipPlayer::togglePlaying() {
    if (playing_) {
        pause();
    } else {
        play();
    }
}

void ClipPlayer::seek(double target) {
    if (!pipeline_ || !started_ || !std::isfinite(target)) return;
    if (duration_ > 0) target = std::clamp(target, 0.0, duration_);
    target = std::max(target, 0.0);
    ended_ = false;
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (gst_element_seek_simple(pipeline_.get(), GST_FORMAT_TIME, flags,
                                static_cast<gint64>(std::llround(target * GST_SECOND)))) {
        position_ = target;
        emit positionChanged();
    }
}

bool ClipPlayer::busMessage(GstMessage* message) {
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    switch (type) {
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_DURATION_CHANGED:
    case GST_MESSAGE_ASYNC_DONE:  // prerolled, or a seek finished: the length and position are known
        // Queued: the player lives on the main thread; events still queued when it goes are dropped.
        QMetaObject::invokeMethod(this, [this, type] { handle(type); }, Qt::QueuedConnection);
        return true;
    default:
        return false;
    }
}

void ClipPlayer::handle(GstMessageType type) {
    switch (type) {
    case GST_MESSAGE_ERROR:
        setFailed();
        break;
    case GST_MESSAGE_EOS:
        ended_ = true;
        setPlaying(false);
        applyState();
        updatePosition();
        break;
    default:
        if (type == GST_MESSAGE_ASYNC_DONE) prerollBound_.stop();
        updatePictureRotation();
        updateDuration();
        updatePosition();
        break;
    }
}

void ClipPlayer::updateDuration() {
    gint64 nanoseconds = 0;
    if (!pipeline_ || !gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &nanoseconds) || nanoseconds < 0) return;
    updateProperty(this, duration_, seconds(nanoseconds), &ClipPlayer::durationChanged);
}

void ClipPlayer::updatePosition() {
    gint64 nanoseconds = 0;
    if (!pipeline_ || !gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &nanoseconds) || nanoseconds < 0) return;
    double value = seconds(nanoseconds);
    if (ended_ && duration_ > 0) value = duration_;
    updateProperty(this, position_, value, &ClipPlayer::positionChanged);
}

void ClipPlayer::setPlaying(bool playing) {
    if (playing == playing_) return;
    playing_ = playing;
    if (playing_) {
        positionTimer_.start();
    } else {
        positionTimer_.stop();
    }
    emit playingChanged();
}

void ClipPlayer::setFailed() {
    prerollBound_.stop();
    setPlaying(false);
    if (failed_) return;
    failed_ = true;
    // Whatever the sink last drew would pass for the clip's picture.
    if (videoItem_ != nullptr) videoItem_->setVisible(false);
    emit failedChanged();
}

}  // namespace velvane::recordings
