import QtQuick
import org.freedesktop.gstreamer.Qt6GLVideoItem 1.0

// The item GStreamer draws the session's frames into (qml6glsink). It fits the picture inside
// itself with its proportions kept: bars where the shapes differ, nothing cropped.
GstGLQt6VideoItem {
    objectName: "gstVideoSurface"
    forceAspectRatio: true
}
