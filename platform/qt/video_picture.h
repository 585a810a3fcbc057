#pragma once

// The item that shows video on screen: the live preview and the clip player. It draws the newest
// picture it was given as one texture in the scene graph, fitted inside the item with its
// proportions kept (bars where the shapes differ, nothing cropped), on whatever the window runs on
// (Wayland or X11; OpenGL, Vulkan or the software renderer). Pictures come small and in RGB, so
// drawing one is a single texture upload and no shader of its own; the window redraws only when
// a new picture came.
//
// Main thread only: pictures are handed to it on its own thread (platform/gst/video_frame_feed.h
// brings them there from GStreamer's threads). The scene graph reads it during synchronisation,
// when the main thread waits.

#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <QSizeF>

#include <cstdint>

namespace velvane::platform::qt {

// Where a picture of `picture` size is drawn inside `box`: as large as fits with its proportions
// kept, centred. Empty when either is empty.
[[nodiscard]] QRectF fittedPictureRect(QSizeF picture, const QRectF& box);

class VideoPicture : public QQuickItem {
    Q_OBJECT
    // Pictures handed to the item so far; each one arriving notifies.
    Q_PROPERTY(qint64 pictureCount READ pictureCount NOTIFY pictureReceived)
    // The size of the last picture, in its own pixels; empty before the first.
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY pictureReceived)

public:
    explicit VideoPicture(QQuickItem* parent = nullptr);
    ~VideoPicture() override;

    // Shows `picture` from the next frame of the window on. A null image is ignored.
    void setPicture(QImage picture);
    [[nodiscard]] QImage picture() const { return picture_; }
    [[nodiscard]] qint64 pictureCount() const { return pictureCount_; }
    [[nodiscard]] QSize pictureSize() const { return picture_.size(); }

signals:
    void pictureReceived();
    // A picture went into the scene that the window draws next: it is on its way to the screen,
    // not merely received. Once per picture, on the main thread.
    void pictureShown();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QImage picture_;
    qint64 pictureCount_ = 0;
    bool pictureChanged_ = false;  // a picture the item's texture does not hold yet
    bool pictureUnshown_ = false;  // a picture received that no drawn scene has held yet
};

}  // namespace velvane::platform::qt
