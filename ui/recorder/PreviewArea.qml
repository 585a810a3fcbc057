import QtQuick
import QtQuick.Controls.impl
import Velvane.Style
import Velvane.Recorder

// The setup screen's preview: the live picture while the preview is ready, otherwise a
// placeholder; either fitted into a 4 : 3 box with rounded corners and a faint border.
Item {
    id: area

    required property RecorderState recorder
    // False while something covers the preview: its picture is then not prepared at all.
    property bool previewShown: true
    // What shows behind the box, painted over the box's corners to round them.
    property color backdrop: Theme.background

    // How long a running preview may take to put its first picture on screen before the status
    // line says it does not (Record stays off until one comes, where the recorder requires one).
    property int pictureBound: 8000

    readonly property bool live: recorder.previewRunning
    // The preview runs and the recorder waits for one of its pictures to reach the screen. Not while
    // a camera or mode is being set up: what reaches the screen then may still be the last
    // preview's picture, which the recorder does not take; the wait (and the item's forgetting of
    // the pictures shown so far) begins with the engine's answer, so the next picture counts.
    readonly property bool awaitingPicture: recorder.pictureRequired && recorder.previewRunning && !recorder.previewReady
                                            && !recorder.configuring
    onAwaitingPictureChanged: {
        if (awaitingPicture && content.item && typeof content.item.awaitPicture === "function")
            content.item.awaitPicture()
    }

    function refreshPreview() {
        if (live && content.item && typeof content.item.refresh === "function")
            content.item.refresh()
    }

    implicitWidth: 320
    implicitHeight: width * 3 / 4
    clip: true

    Loader {
        id: content
        anchors.fill: parent
        sourceComponent: area.live ? livePreview : placeholder
    }

    Component {
        id: livePreview
        CameraPreview {
            objectName: "cameraPreview"
            session: area.recorder.session
            shown: area.previewShown
            onPictureShownChanged: {
                if (pictureShown && area.awaitingPicture)
                    area.recorder.pictureShown()
            }
        }
    }

    Component {
        id: placeholder
        Rectangle {
            objectName: "previewPlaceholder"
            radius: Theme.previewRadius
            color: Theme.previewPlaceholder
            IconImage {
                anchors.centerIn: parent
                source: Theme.icon("camera-video")
                sourceSize.width: 30
                sourceSize.height: 30
                color: Theme.secondaryText
                Accessible.ignored: true
            }
        }
    }

    // The bound counts only while the picture could be seen: not behind a sheet or the recording
    // screen, nor while the window is out of sight.
    Timer {
        objectName: "pictureBoundTimer"
        interval: area.pictureBound
        running: area.awaitingPicture && area.previewShown && area.visible && area.Window.visibility !== Window.Minimized
                 && area.Window.visibility !== Window.Hidden && (!content.item || content.item.windowExposed !== false)
        onTriggered: area.recorder.pictureOverdue()
    }

    // The preview is refreshed whenever the screen is redrawn, that is whenever the recorder
    // publishes a change, so that the rotation rule catches a connection that appeared meanwhile.
    Connections {
        target: area.recorder
        function onPhaseChanged() { area.refreshPreview() }
        function onModesChanged() { area.refreshPreview() }
        function onSelectionChanged() { area.refreshPreview() }
        function onPositionChanged() { area.refreshPreview() }
        function onPreviewReadyChanged() { area.refreshPreview() }
        function onConfiguringChanged() { area.refreshPreview() }
        function onMessageChanged() { area.refreshPreview() }
        function onSoundChanged() { area.refreshPreview() }
    }

    // Rounds the corners: a thick border of the backdrop colour whose inner edge is a rounded
    // rectangle of radius 18 exactly covers whatever lies outside that shape (the item clips the rest).
    Rectangle {
        anchors.fill: parent
        anchors.margins: -Theme.previewRadius
        radius: 2 * Theme.previewRadius
        color: "transparent"
        border.width: Theme.previewRadius
        border.color: area.backdrop
    }

    // The 1-point border inside the rounded rectangle. It takes no touches (a plain item).
    Rectangle {
        anchors.fill: parent
        radius: Theme.previewRadius
        color: "transparent"
        border.width: 1
        border.color: Theme.hairline
    }
}
