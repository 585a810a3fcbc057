#include "platform/qt/video_picture.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGTexture>

#include <algorithm>
#include <memory>
#include <utility>

namespace velvane::platform::qt {

namespace {

// The item's part of the scene: the picture as an image node, and the texture it draws, which
// this node owns (render thread). A new picture replaces the texture; the old one goes then.
class PictureNode final : public QSGNode {
public:
    explicit PictureNode(QSGImageNode* image) : image_(image) { appendChildNode(image); }
    [[nodiscard]] QSGImageNode* image() const { return image_; }
    void setTexture(QSGTexture* texture) {
        image_->setTexture(texture);
        texture_.reset(texture);
    }
    [[nodiscard]] bool hasTexture() const { return texture_ != nullptr; }

private:
    QSGImageNode* image_;  // a child, owned by this node
    std::unique_ptr<QSGTexture> texture_;
};

}  // namespace

QRectF fittedPictureRect(QSizeF picture, const QRectF& box) {
    if (picture.isEmpty() || box.isEmpty()) return {};
    const QSizeF fitted = picture.scaled(box.size(), Qt::KeepAspectRatio);
    return {box.x() + (box.width() - fitted.width()) / 2, box.y() + (box.height() - fitted.height()) / 2, fitted.width(),
            fitted.height()};
}

VideoPicture::VideoPicture(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

VideoPicture::~VideoPicture() = default;

void VideoPicture::setPicture(QImage picture) {
    if (picture.isNull()) return;
    picture_ = std::move(picture);
    pictureChanged_ = true;
    pictureUnshown_ = true;
    ++pictureCount_;
    update();
    emit pictureReceived();
}

void VideoPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

QSGNode* VideoPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // The render thread, while the main thread waits.
    const QRectF rect = fittedPictureRect(picture_.size(), boundingRect());
    if (rect.isEmpty()) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<PictureNode*>(old);
    if (node == nullptr) {
        QSGImageNode* image = window()->createImageNode();
        image->setFiltering(QSGTexture::Linear);
        node = new PictureNode(image);
        pictureChanged_ = true;
    }
    if (pictureChanged_ || !node->hasTexture()) {
        QSGTexture* texture = window()->createTextureFromImage(picture_);
        if (texture == nullptr) {
            delete node;
            return nullptr;
        }
        node->setTexture(texture);
        node->image()->setSourceRect(QRectF(QPointF(), texture->textureSize()));
        pictureChanged_ = false;
    }
    // Only a picture that came since the last one shown counts: a scene made again (a new window,
    // a scene graph rebuilt) shows an old picture, which says nothing about the camera now.
    if (pictureUnshown_) {
        pictureUnshown_ = false;
        // Queued to this item's (the main) thread; it goes with the item.
        QMetaObject::invokeMethod(this, [this] { emit pictureShown(); }, Qt::QueuedConnection);
    }
    node->image()->setRect(rect);
    return node;
}

}  // namespace velvane::platform::qt
