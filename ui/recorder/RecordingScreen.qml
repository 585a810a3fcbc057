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
    readonly property int partNumber: recorder.partNumber

    // The screen comes on when the recording has started: its clock starts with it, and stands
    // still while the file is finished. `now` is refreshed every second while Stop shows.
    readonly property double startedAt: Date.now()
    property double now: startedAt
    readonly property string elapsedText: ElapsedText.text((now - startedAt) / 1000)

    Timer {
        objectName: "elapsedClock"
        interval: 250  // a second's change shows within a quarter of a second
        repeat: true
        running: screen.controlsVisible && !screen.saving
        triggeredOnStart: true
        onTriggered: screen.now = Date.now()
    }

    // A double tap, or the accessibility action, asks the main screen to flip controlsVisible.
    signal toggleControls()

    // The recorder dims the backlight while this screen is black (Stop hidden) and brings it back
    // when Stop shows and when this screen goes.
    readonly property bool black: !controlsVisible
    onBlackChanged: recorder.setBlackScreenShown(black)
    Component.onDestruction: recorder.setBlackScreenShown(false)

    color: Theme.background

    // The keyboard does what the double tap and Stop do: Space or Enter shows Stop, the next press
    // stops; Esc hides Stop again. The screen takes the keyboard whenever it comes on.
    focus: true
    Component.onCompleted: {
        recorder.setBlackScreenShown(black)
        forceActiveFocus()
    }
    function keyPressed(key) {
        if (key === Qt.Key_Escape) {
            if (!controlsVisible)
                return false
            toggleControls()
            return true
        }
        if (key !== Qt.Key_Space && key !== Qt.Key_Return && key !== Qt.Key_Enter)
            return false
        if (!controlsVisible)
            toggleControls()
        else if (!saving)
            recorder.stopRecording(false)
        return true
    }
    Keys.onPressed: event => { event.accepted = keyPressed(event.key) }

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
            Layout.maximumWidth: parent.width
            active: screen.controlsVisible
            visible: active
            sourceComponent: RowLayout {
                spacing: Theme.controlSpacing

                ActionButton {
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

                // How long the recording has run, and which part is being written.
                Column {
                    objectName: "elapsedInfo"
                    Layout.alignment: Qt.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: screen.partNumber > 0
                                     ? qsTr("Recording for %1, part %2").arg(screen.elapsedText).arg(screen.partNumber)
                                     : qsTr("Recording for %1").arg(screen.elapsedText)

                    Label {
                        objectName: "elapsedTime"
                        text: screen.elapsedText
                        font.pixelSize: Theme.bodySize
                        color: Theme.secondaryText
                        Accessible.ignored: true
                    }
                    Label {
                        objectName: "partNumber"
                        visible: screen.partNumber > 0
                        text: qsTr("Part %1").arg(screen.partNumber)
                        font.pixelSize: Theme.footnoteSize
                        color: Theme.secondaryText
                        Accessible.ignored: true
                    }
                }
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
