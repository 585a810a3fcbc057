import QtQuick
import Velvane.Recorder

// The live camera picture of the capture engine's session. The session hands small frames to the
// picture item, which the scene graph draws fitted inside the item without cropping, under
// Wayland and X11 alike. The rotation rule runs on every refresh: when the preview connection
// takes 90 degrees, the session turns the picture on its way, so the item itself stays upright and
// still fits the turned picture.
Item {
    id: preview

    required property QtObject session
    // False while the host covers the picture (the recording screen, a sheet). Frames are prepared
    // for the item only while it can be seen: this, the item's own visibility, and a window that is
    // not minimised or hidden and that the compositor draws (exposed).
    property bool shown: true
    // The preview connection's angle after the last refresh.
    readonly property real rotationAngle: bridge.rotationAngle
    // True once a picture of the session has reached the item.
    readonly property bool pictureShown: bridge.pictureShown
    // False while the compositor does not draw the window (out of sight on Wayland).
    readonly property bool windowExposed: bridge.windowExposed

    // Forgets the picture shown so far: pictureShown turns true again with the next one.
    function awaitPicture() {
        bridge.awaitPicture()
    }

    // Runs the rotation rule again; called whenever the setup screen is redrawn.
    function refresh() {
        bridge.refresh()
    }

    CameraPreviewBridge {
        id: bridge
        session: preview.session
        videoItem: surface
        shown: preview.shown && preview.visible && preview.Window.visibility !== Window.Minimized
               && preview.Window.visibility !== Window.Hidden
    }

    VideoPicture {
        id: surface
        objectName: "videoSurface"
        anchors.fill: parent
    }
}
