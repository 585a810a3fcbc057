import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One button of an Alert, on its own line under a separator: in the accent colour, bold for the
// preferred answer, red for a destructive one.
Button {
    id: button

    property bool destructive: false
    property bool bold: false

    Layout.fillWidth: true
    implicitHeight: 44
    flat: true
    font.pixelSize: Theme.bodySize
    font.weight: bold ? Font.DemiBold : Font.Normal
    Accessible.name: text
    // Assistive technology presses through this (Qt Quick's default press action does nothing).
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: Label {
        text: button.text
        font: button.font
        color: button.destructive ? Theme.destructive : Theme.accent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        color: button.down ? Theme.controlFill : "transparent"
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.separator
        }
        FocusRing { control: button }
    }
}
