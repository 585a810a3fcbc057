/*
 * Brings a connection to the preview's fixed angle with at most one set call, asking for support
 * first.
 */
#include "ui/recorder/preview_rotation.h"

namespace velvane::ui {

void applyPreviewRotation(platform::CaptureConnection* connection) {
    if (connection == nullptr) return;
    if (connection->videoRotationAngle() == kPreviewRotationAngle) return;
    if (connection->isVideoRotationAngleSupported(kPreviewRotationAngle)) {
        connection->setVideoRotationAngle(kPreviewRotationAngle);
    }
}

}  // namespace velvane::ui
