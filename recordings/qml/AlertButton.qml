// One button of an Alert, on its own line under a separator. It closes the alert it sits in.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

Button {
    id: button

    property bool destructive: false
    property bool bold: false

    Layout.fillWidth: true
    implicitHeight: 44
    flat: true
    font.pixelSize: TextStyles.bodySize
    font.weight: bold ? Font.DemiBold : Font.Normal
    Accessible.name: text
    // Assistive technology presses through this (Qt Quick's default press action does nothing).
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: Label {
        text: button.text
        font: button.font
        color: button.destructive ? TextStyles.destructive : TextStyles.accent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        color: button.down ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
        Rectangle {
            width: parent.width
            height: 1
            color: TextStyles.separator
        }
    }
}
