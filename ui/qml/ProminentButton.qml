import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl

// A filled, tinted button with a rounded-rectangle shape: the prominent bordered style.
// Its label (icon and text, centred) is at least minimumLabelWidth × minimumLabelHeight.
Button {
    id: control

    property color tint: Theme.red
    property real minimumLabelWidth: 0
    property real minimumLabelHeight: 44
    property int cornerRadius: 12
    readonly property color labelColor: enabled ? "#ffffff" : Theme.tertiaryText

    leftPadding: 14
    rightPadding: 14
    topPadding: 7
    bottomPadding: 7
    spacing: 6
    font.pixelSize: Theme.subheadlineSize
    font.weight: Font.DemiBold
    icon.width: 18
    icon.height: 18
    icon.color: labelColor
    Accessible.name: text
    // Assistive technology presses through this (Qt Quick's default press action does nothing).
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: Item {
        implicitWidth: Math.max(control.minimumLabelWidth, label.implicitWidth)
        implicitHeight: Math.max(control.minimumLabelHeight, label.implicitHeight)

        IconLabel {
            id: label
            anchors.centerIn: parent
            spacing: control.spacing
            display: control.display
            icon: control.icon
            text: control.text.replace(/&/g, "&&")  // a lone & would be taken for a mnemonic
            font: control.font
            color: control.labelColor
        }
    }

    background: Rectangle {
        radius: control.cornerRadius
        color: !control.enabled ? Theme.disabledFill
                                : control.down ? Qt.darker(control.tint, 1.25) : control.tint
    }
}
