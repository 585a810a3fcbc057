import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velvane.Style
import Velvane.Recorder

// Shown while a recording runs: black, a small grey dot in the bottom-right corner ("SAVING"
// beside it while the file is finished), and after a double tap the Stop button.
Rectangle {
    id: screen

    required property RecorderState recorder
    // Owned by the main screen; false whenever this screen comes on.
    property bool controlsVisible: false
    readonly property bool saving: recorder.phase === RecorderState.Saving

    // A double tap, or the accessibility action, asks the main screen to flip controlsVisible.
    signal toggleControls()

    // The recorder dims the backlight while this screen is black (Stop hidden) and brings it back
    // when Stop shows and when this screen goes.
    readonly property bool black: !controlsVisible
    onBlackChanged: recorder.setBlackScreenShown(black)
    Component.onCompleted: recorder.setBlackScreenShown(black)
    Component.onDestruction: recorder.setBlackScreenShown(false)

    color: Theme.background

    // The whole rectangle takes touches, its empty black parts included. Lowest layer, so the
    // Stop button above receives its own taps and the indicator (no touch handling) lets them through.
    RecordingSurface {
        id: surface
        objectName: "recordingSurface"
        anchors.fill: parent
        actionName: screen.controlsVisible ? qsTr("Hide Stop") : qsTr("Show Stop")
        Accessible.role: Accessible.Pane
        onAccessibilityActionTriggered: screen.toggleControls()

        MouseArea {
            anchors.fill: parent
            onDoubleClicked: screen.toggleControls()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.screenMargin
        spacing: 20

        Item {
            Layout.fillHeight: true
        }

        // Made only while shown, so that assistive technology does not find a hidden Stop.
        Loader {
            objectName: "stopSlot"
            Layout.alignment: Qt.AlignHCenter
            active: screen.controlsVisible
            visible: active
            sourceComponent: ActionButton {
                objectName: "stopButton"
                text: qsTr("Stop")
                icon.source: Theme.icon("media-playback-stop")
                tint: Theme.red
                large: true
                font.pixelSize: Theme.bodySize
                font.weight: Font.DemiBold
                minimumLabelWidth: 132
                enabled: !screen.saving
                onClicked: screen.recorder.stopRecording(false)
            }
        }
    }

    // The status indicator: one accessible element; it handles no input, so taps reach the surface.
    Row {
        objectName: "statusIndicator"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 12
        anchors.bottomMargin: 6
        spacing: 8

        Accessible.role: Accessible.StaticText
        Accessible.name: screen.saving ? qsTr("Saving recording") : qsTr("Recording")

        Label {
            objectName: "savingCaption"
            anchors.verticalCenter: parent.verticalCenter
            visible: screen.saving
            text: qsTr("SAVING")
            font.pixelSize: Theme.captionSize
            font.weight: Font.Bold
            color: Theme.primaryText
            Accessible.ignored: true
        }
        Rectangle {
            objectName: "recordingDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: Theme.recordingDot
        }
    }
}
