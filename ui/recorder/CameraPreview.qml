import QtQuick
import Velvane.Recorder

// The live camera picture of the capture engine's session. Frames go from GStreamer straight into
// the video item, which fits them inside itself without cropping. The rotation rule runs on every
// refresh: when the preview connection takes 90 degrees, the session turns the picture on its way
// to the item (on the GPU), so the item itself stays upright and still fits the turned picture.
Item {
    id: preview

    required property QtObject session
    // False while the host covers the picture (the recording screen, a sheet). Frames are converted
    // for the item only while it can be seen: this, the item's own visibility, and a window that is
    // not minimised or hidden.
    property bool shown: true
    // The preview connection's angle after the last refresh.
    readonly property real rotationAngle: bridge.rotationAngle

    // Runs the rotation rule again; called whenever the setup screen is redrawn.
    function refresh() {
        bridge.refresh()
    }

    CameraPreviewBridge {
        id: bridge
        session: preview.session
        videoItem: bridge.surfaceAvailable ? surface.item : null
        shown: preview.shown && preview.visible && preview.Window.visibility !== Window.Minimized
               && preview.Window.visibility !== Window.Hidden
    }

    Loader {
        id: surface
        anchors.fill: parent
        source: bridge.surfaceAvailable ? "GstVideoSurface.qml" : "PlainVideoSurface.qml"
    }
}
