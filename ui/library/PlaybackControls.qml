// Standard playback controls for a ClipPlayer: play/pause, the position slider, elapsed and total
// time.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velvane.Style
import Velvane.Library

RowLayout {
    id: controls

    required property ClipPlayer player

    spacing: 8

    ToolButton {
        id: playButton
        objectName: "playButton"
        enabled: !controls.player.failed
        icon.source: Theme.icon(controls.player.playing ? "media-playback-pause" : "media-playback-start")
        icon.color: palette.buttonText
        display: AbstractButton.IconOnly
        text: controls.player.playing ? qsTr("Pause") : qsTr("Play")
        Accessible.name: text
        Accessible.onPressAction: if (enabled) clicked()
        onClicked: controls.player.togglePlaying()
    }

    Label {
        objectName: "elapsedTime"
        text: ClipText.timeText(positionSlider.pressed ? positionSlider.value : controls.player.position)
        font.pixelSize: Theme.footnoteSize
        Accessible.name: qsTr("Elapsed time")
        Accessible.description: text
    }

    Slider {
        id: positionSlider
        objectName: "positionSlider"
        Layout.fillWidth: true
        enabled: controls.player.duration > 0 && !controls.player.failed
        from: 0
        to: Math.max(controls.player.duration, 0.001)
        value: controls.player.position
        Accessible.name: qsTr("Position")
        onMoved: controls.player.seek(value)

        background: Rectangle {
            x: positionSlider.leftPadding
            y: positionSlider.topPadding + (positionSlider.availableHeight - height) / 2
            width: positionSlider.availableWidth
            height: 4
            radius: 2
            color: Theme.borderedFill

            Rectangle {
                width: positionSlider.visualPosition * parent.width
                height: parent.height
                radius: parent.radius
                color: Theme.primaryText
            }
        }
        handle: Rectangle {
            x: positionSlider.leftPadding + positionSlider.visualPosition * (positionSlider.availableWidth - width)
            y: positionSlider.topPadding + (positionSlider.availableHeight - height) / 2
            width: 16
            height: 16
            radius: 8
            color: Theme.primaryText
            opacity: positionSlider.enabled ? 1 : 0.4
        }
    }

    Label {
        objectName: "totalTime"
        text: ClipText.timeText(controls.player.duration)
        font.pixelSize: Theme.footnoteSize
        Accessible.name: qsTr("Total time")
        Accessible.description: text
    }
}
