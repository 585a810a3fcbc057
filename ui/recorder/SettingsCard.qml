import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velvane.Style
import Velvane.Recorder

// The camera, resolution, frame-rate and microphone choices, built from the recorder state's
// current selection. The lists and the size-change rule come from ModeLists.
Rectangle {
    id: card

    required property RecorderState recorder

    // Recomputed from `modes` whenever the recorder publishes a change; nothing is kept between.
    readonly property var sizes: ModeLists.sizes(recorder.modes)
    readonly property var frameRates: ModeLists.frameRates(recorder.modes, recorder.selection)

    // The Resolution picker's action: the size-change rule, then choose().
    function pickSize(index) {
        const mode = ModeLists.modeForSizeIndex(recorder.modes, recorder.selection, index)
        if (mode !== undefined)
            recorder.chooseMode(mode)
    }

    // The Frame rate picker's action.
    function pickFrameRate(index) {
        if (index >= 0 && index < frameRates.length)
            recorder.chooseMode(frameRates[index])
    }

    // The camera menu's label: a camera that says nothing of its position counts as the rear one.
    function cameraLabel(position) {
        return position === RecorderState.Front ? qsTr("Front") : qsTr("Rear")
    }

    // The camera menu's action: entry 0 is "Rear", entry 1 "Front".
    function pickCamera(index) {
        recorder.selectCameraAt(index === 1 ? RecorderState.Front : RecorderState.Back)
    }

    implicitHeight: rows.implicitHeight
    radius: Theme.cardRadius
    color: Theme.cardFill
    enabled: !recorder.configuring

    ColumnLayout {
        id: rows
        width: parent.width
        spacing: 0

        ChoiceRow {
            id: cameraRow
            objectName: "cameraMenu"
            Layout.fillWidth: true
            title: qsTr("Camera")
            value: card.cameraLabel(card.recorder.position)
            options: [qsTr("Rear"), qsTr("Front")]
            currentIndex: card.recorder.position === RecorderState.Front ? 1 : 0
            onPicked: index => card.pickCamera(index)
        }
        Divider {}
        ChoiceRow {
            id: resolutionRow
            objectName: "resolutionPicker"
            Layout.fillWidth: true
            title: qsTr("Resolution")
            options: card.sizes.map(size => size.label)
            currentIndex: ModeLists.selectedSizeIndex(card.recorder.modes, card.recorder.selection)
            onPicked: index => card.pickSize(index)
        }
        Divider {}
        ChoiceRow {
            id: frameRateRow
            objectName: "frameRatePicker"
            Layout.fillWidth: true
            title: qsTr("Frame rate")
            options: card.frameRates.map(mode => qsTr("%1 fps").arg(mode.fps))
            currentIndex: ModeLists.selectedFrameRateIndex(card.recorder.modes, card.recorder.selection)
            onPicked: index => card.pickFrameRate(index)
        }
        Divider {}
        ToggleRow {
            id: microphoneSwitch
            objectName: "microphoneSwitch"
            Layout.fillWidth: true
            text: qsTr("Microphone")
            checked: card.recorder.sound
            onToggled: {
                card.recorder.sound = checked
                // The switch broke its binding by toggling itself; the recorder stays the source.
                checked = Qt.binding(() => card.recorder.sound)
            }
        }
    }
}
