/*
 * Ties one picture item to one capture session and reports to that session whether the item can be
 * seen and how many pixels it covers. Setting either the session or the item detaches the old
 * pair, attaches the new one if both are present, and refreshes the rotation. Size, window,
 * exposure and shown changes all end in updateDisplay, which passes on only what differs from the
 * last report. Detaching clears the state that belongs to the attached pair.
 */
#include "ui/recorder/camera_preview_bridge.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <cmath>

#include "platform/qt/video_picture.h"
#include "state/session_handle.h"
#include "ui/recorder/preview_rotation.h"

namespace velvane::ui {

namespace {

// Null for a missing handle as well as for a handle without a session, so callers need a single
// test. The pointer is borrowed; use it within the call and don't store it.
platform::CaptureSession* sessionOf(const state::SessionHandle* handle) {
    return handle != nullptr ? handle->sessionRef().get() : nullptr;
}

}  // namespace

CameraPreviewBridge::CameraPreviewBridge(QObject* parent) : QObject(parent) {}

CameraPreviewBridge::~CameraPreviewBridge() {
    if (window_) window_->removeEventFilter(this);
    detach();
}

void CameraPreviewBridge::watchWindow() {
    auto* item = qobject_cast<QQuickItem*>(videoItem_.data());
    QWindow* window = item != nullptr ? item->window() : nullptr;
    if (window != window_.data()) {
        if (window_) window_->removeEventFilter(this);
        window_ = window;
        if (window_) window_->installEventFilter(this);
    }
    updateExposed();
}

bool CameraPreviewBridge::eventFilter(QObject* watched, QEvent* event) {
    // Qt has taken in the new exposure when the event is delivered.
    if (watched == window_.data() && event->type() == QEvent::Expose) updateExposed();
    // The event is passed on, not consumed, so the window still handles its own expose.
    return QObject::eventFilter(watched, event);
}

void CameraPreviewBridge::updateExposed() {
    // A window not shown yet is not out of sight: the item's own visibility and `shown` say that.
    const bool exposed = !window_ || !window_->isVisible() || window_->isExposed();
    if (exposed != windowExposed_) {
        windowExposed_ = exposed;
        emit windowExposedChanged();
    }
    // Runs even when the exposure is unchanged, because a new window can have another pixel ratio
    // and so change the size to report.
    updateDisplay();
}

QObject* CameraPreviewBridge::session() const { return session_.data(); }

void CameraPreviewBridge::setSession(QObject* session) {
    auto* handle = qobject_cast<state::SessionHandle*>(session);
    if (handle == session_.data()) return;
    detach();
    session_ = handle;
    attach();
    emit sessionChanged();
    refresh();
}

void CameraPreviewBridge::setVideoItem(QObject* item) {
    if (item == videoItem_.data()) return;
    detach();
    // Without this, the old item's resizes would still call in here, and its destruction would
    // detach the new item.
    if (videoItem_) disconnect(videoItem_.data(), nullptr, this, nullptr);
    videoItem_ = item;
    // An item that goes away before this object is detached as it goes.
    if (item != nullptr) connect(item, &QObject::destroyed, this, [this] { detach(); });
    // Its size decides the size of the frames it gets.
    if (auto* quickItem = qobject_cast<QQuickItem*>(item)) {
        connect(quickItem, &QQuickItem::widthChanged, this, &CameraPreviewBridge::updateDisplay);
        connect(quickItem, &QQuickItem::heightChanged, this, &CameraPreviewBridge::updateDisplay);
        connect(quickItem, &QQuickItem::windowChanged, this, &CameraPreviewBridge::watchWindow);
    }
    // Comes before attach() so that the first report to the session already has the new window's
    // exposure.
    watchWindow();
    attach();
    emit videoItemChanged();
    refresh();
}

void CameraPreviewBridge::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    emit shownChanged();
    updateDisplay();
}

void CameraPreviewBridge::updateDisplay() {
    platform::CaptureSession* session = sessionOf(attachedSession_.data());
    if (session == nullptr || !attached_) return;
    platform::PreviewDisplay display{shown_ && windowExposed_, 0, 0};
    if (const auto* item = qobject_cast<const QQuickItem*>(attached_->item())) {
        const qreal ratio = item->window() != nullptr ? item->window()->effectiveDevicePixelRatio() : 1.0;
        // Item sizes are in logical units, the session gets device pixels: a width of 333 at ratio
        // 1.5 is 499.5 and is sent as 500.
        display.width = static_cast<std::int32_t>(std::lround(item->width() * ratio));
        display.height = static_cast<std::int32_t>(std::lround(item->height() * ratio));
    }
    // An empty sentDisplay_ equals no display, so the first report after attaching is always sent.
    if (sentDisplay_ == display) return;
    sentDisplay_ = display;
    session->setPreviewDisplay(*attached_, display);
}

void CameraPreviewBridge::refresh() {
    double angle = 0;
    if (platform::CaptureSession* session = sessionOf(session_.data())) {
        platform::ConnectionRef connection = session->previewConnection();
        // The rule is applied before the angle is read, so the published value is the one the
        // connection ends up with.
        applyPreviewRotation(connection.get());
        if (connection) angle = connection->videoRotationAngle();
    }
    if (angle == rotationAngle_) return;
    rotationAngle_ = angle;
    emit rotationAngleChanged();
}

void CameraPreviewBridge::attach() {
    platform::CaptureSession* session = sessionOf(session_.data());
    // Session and item may be set in either order; the setter that supplies the second one
    // completes the attachment.
    if (session == nullptr || !videoItem_) return;
    attached_ = std::make_unique<ItemSurface>(videoItem_.data());
    session->attachPreview(*attached_);
    // Has to be set before updateDisplay(), which reports to attachedSession_ and returns early
    // while that is null.
    attachedSession_ = session_;
    sentDisplay_.reset();
    updateDisplay();
    // The item says when a picture went into the scene the window draws next.
    if (auto* picture = qobject_cast<platform::qt::VideoPicture*>(attached_->item())) {
        frames_ = connect(picture, &platform::qt::VideoPicture::pictureShown, this, [this] { setPictureShown(true); });
    }
}

void CameraPreviewBridge::awaitPicture() { setPictureShown(false); }

void CameraPreviewBridge::setPictureShown(bool shown) {
    if (shown == pictureShown_) return;
    pictureShown_ = shown;
    emit pictureShownChanged();
}

// May be called repeatedly or with nothing attached. The session is told while the surface object
// still exists, since it was given a reference to it; if the session is already gone, only the
// state here is cleared.
void CameraPreviewBridge::detach() {
    platform::CaptureSession* session = sessionOf(attachedSession_.data());
    if (session != nullptr && attached_) session->detachPreview(*attached_);
    attachedSession_ = nullptr;
    attached_.reset();
    sentDisplay_.reset();
    disconnect(frames_);
    setPictureShown(false);
}

}  // namespace velvane::ui
