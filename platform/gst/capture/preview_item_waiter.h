#pragma once

// Waits, on the main thread, until a GstGLQt6VideoItem has its OpenGL context (the item's
// itemInitialized property turns true once its window's scene graph is up), then attaches it to the
// session. A sink given an item without a context fails to start.

#include <QObject>
#include <QPointer>

#include <memory>

namespace velvane::platform::gst {

class GstCaptureSession;

class PreviewItemWaiter final : public QObject {
    Q_OBJECT
public:
    // Becomes a child of the item, so it goes away with it.
    PreviewItemWaiter(QObject* item, std::weak_ptr<GstCaptureSession> session);

    // True when the item is a video item whose context is not ready yet.
    static bool mustWait(const QObject* item);

public slots:
    void itemInitializedChanged();

private:
    QPointer<QObject> item_;
    std::weak_ptr<GstCaptureSession> session_;
};

}  // namespace velvane::platform::gst
