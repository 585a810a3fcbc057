/*
 * Attaches a video item to the capture session once its itemInitialized property reads true, then
 * deletes itself; if the session is gone by then, nothing is attached.
 */
#include "platform/gst/capture/preview_item_waiter.h"

#include <QMetaMethod>
#include <QVariant>

#include "platform/gst/capture/gst_capture_session.h"

namespace velvane::platform::gst {

namespace {
constexpr const char* kInitializedProperty = "itemInitialized";
}

PreviewItemWaiter::PreviewItemWaiter(QObject* item, std::weak_ptr<GstCaptureSession> session)
    : QObject(item), item_(item), session_(std::move(session)) {
    // The item announces the change from the render thread; the queued connection brings it here.
    connect(item, SIGNAL(itemInitializedChanged()), this, SLOT(itemInitializedChanged()), Qt::QueuedConnection);
}

bool PreviewItemWaiter::mustWait(const QObject* item) {
    const QVariant initialized = item->property(kInitializedProperty);
    // An item without this property gives an invalid QVariant and counts as ready.
    return initialized.isValid() && !initialized.toBool();
}

void PreviewItemWaiter::itemInitializedChanged() {
    // The signal only says that the property changed, so its value is read again here.
    if (!item_ || mustWait(item_)) return;
    QObject* item = item_;
    const std::shared_ptr<GstCaptureSession> session = session_.lock();
    deleteLater();
    if (session) session->attachPreviewItem(item);
}

}  // namespace velvane::platform::gst
