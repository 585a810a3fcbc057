// The detail view's two buttons: prominent (filled with the tint, white label) for sharing,
// bordered (a grey fill, the label in the tint) for deleting.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl

Button {
    id: control

    property color tint: TextStyles.accent
    property bool prominent: false
    readonly property color labelColor: prominent ? "#ffffff" : tint

    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    spacing: 6
    font.pixelSize: TextStyles.bodySize
    font.weight: prominent ? Font.DemiBold : Font.Normal
    icon.width: 18
    icon.height: 18
    icon.color: labelColor
    Accessible.name: text
    // Assistive technology presses through this (Qt Quick's default press action does nothing).
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: IconLabel {
        spacing: control.spacing
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.labelColor
    }

    background: Rectangle {
        implicitHeight: 44
        radius: 12
        color: control.prominent ? control.tint : TextStyles.bordered
        opacity: control.down ? 0.7 : 1
    }
}
