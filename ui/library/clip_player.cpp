#include "ui/library/clip_player.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <memory>

#include <malloc.h>

#include "platform/gst/capture/gst_capture_session.h"
#include "platform/gst/gst_platform.h"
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

// A player's decoded frames are large (3 MB at 1080p, 12 MB at 4K) and come and go with each
// clip opened. Left to itself the C library soon serves blocks this large from its heaps and keeps
// them when they are freed, spread over one heap per decoding thread: each clip opened would leave
// its frames' worth of memory behind. Once a player exists, blocks of 1 MiB and more are mapped on
// their own instead, and unmapped when freed; and a heap's free top goes back to the system past
// 128 KiB again (the library raises that bound with its own, after a recording's frames have
// come and gone in this process). Only players need it: a recording reuses its pictures' memory
// and allocates nothing that large per picture, so a process that never plays a clip
// (`velvane record`, a window that only records) keeps the library's own policy.
void mapFrameSizedBlocksOnTheirOwn() {
    static const bool set = [] {
        constexpr int kOwnMappingThreshold = 1 << 20;
        constexpr int kTrimThreshold = 128 << 10;
        return mallopt(M_MMAP_THRESHOLD, kOwnMappingThreshold) == 1 && mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    }();
    (void)set;
}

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
    mapFrameSizedBlocksOnTheirOwn();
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
    // True when GStreamer's qml6 plugin is installed: loading it makes GstGLQt6VideoItem known.
    if (platform::gst::registerPreviewItemType()) {
        // Where the picture can go is known only once the window's scene graph runs: the
        // platform may refuse OpenGL and fall back to software rendering.
        QQuickWindow* win = window();
        if (win == nullptr) return;
        if (!win->isSceneGraphInitialized()) {
            connect(win, &QQuickWindow::sceneGraphInitialized, this, &ClipPlayer::setUp,
                    static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
            return;
        }
        if (win->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL) createVideoItem();
    }
    buildPipeline();
    if (videoItem_ != nullptr) {
        startWhenVideoItemReady();
    } else {
        start();
    }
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
    component.setData("import org.freedesktop.gstreamer.Qt6GLVideoItem 1.0\nGstGLQt6VideoItem {}", QUrl());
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
    if (videoItem_ != nullptr) {
        ElementRef glSink = makeElement("qml6glsink");
        videoSink = makeElement("glsinkbin");
        if (glSink && videoSink) {
            g_object_set(glSink.get(), "widget", static_cast<gpointer>(videoItem_), nullptr);
            g_object_set(videoSink.get(), "sink", glSink.get(), nullptr);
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

void ClipPlayer::startWhenVideoItemReady() {
    // The sink can only use the item once the item has the window's OpenGL context; the item says
    // so with its itemInitialized property.
    QQuickItem* item = videoItem_;
    const int index = item != nullptr ? item->metaObject()->indexOfProperty("itemInitialized") : -1;
    if (index < 0) {
        start();
        return;
    }
    const QMetaProperty initialized = item->metaObject()->property(index);
    if (initialized.read(item).toBool()) {
        start();
        return;
    }
    const int slot = metaObject()->indexOfMethod("startIfVideoItemReady()");
    connect(item, initialized.notifySignal(), this, metaObject()->method(slot), Qt::QueuedConnection);
}

void ClipPlayer::startIfVideoItemReady() {
    QQuickItem* item = videoItem_;
    if (!started_ && item != nullptr && item->property("itemInitialized").toBool()) start();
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
