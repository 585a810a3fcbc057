import QtQuick
import Velvane

// The live camera picture of the capture engine's session. Frames go from GStreamer straight into
// the video item; this screen only attaches the item to the session, and turns it by the preview
// connection's angle (90 degrees where the camera supports it), swapping its width and height so
// the turned picture still fits the box without cropping.
Item {
    id: preview

    required property QtObject session
    readonly property real rotationAngle: bridge.rotationAngle
    readonly property bool quarterTurn: Math.abs(bridge.rotationAngle % 180) === 90

    // Runs the rotation rule again; called whenever the setup screen is redrawn.
    function refresh() {
        bridge.refresh()
    }

    CameraPreviewBridge {
        id: bridge
        session: preview.session
        videoItem: bridge.surfaceAvailable ? surface.item : null
    }

    Loader {
        id: surface
        anchors.centerIn: parent
        width: preview.quarterTurn ? parent.height : parent.width
        height: preview.quarterTurn ? parent.width : parent.height
        rotation: bridge.rotationAngle
        source: bridge.surfaceAvailable ? "GstVideoSurface.qml" : "PlainVideoSurface.qml"
    }
}
