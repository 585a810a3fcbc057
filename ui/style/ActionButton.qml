import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl

// A button on a rounded rectangle, prominent (filled with the tint, a white label) for the main
// action of a screen, or bordered (a grey fill, the label in the tint) for one beside it. `large`
// is the tall form of a screen's main action (Record, Stop). The label (icon and text, centred) is
// at least minimumLabelWidth wide. Pressed, the button fades a little; disabled, it turns grey.
Button {
    id: control

    property color tint: Theme.accent
    property bool prominent: true
    property bool large: false
    property real minimumLabelWidth: 0
    readonly property color labelColor: !enabled ? Theme.tertiaryText : prominent ? Theme.primaryText : tint

    leftPadding: large ? 14 : 16
    rightPadding: leftPadding
    topPadding: large ? 7 : 10
    bottomPadding: topPadding
    spacing: 6
    font.pixelSize: large ? Theme.subheadlineSize : Theme.bodySize
    font.weight: prominent ? Font.DemiBold : Font.Normal
    icon.width: 18
    icon.height: 18
    icon.color: labelColor
    Accessible.name: text
    // Assistive technology presses through this (Qt Quick's default press action does nothing).
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: Item {
        implicitWidth: Math.max(control.minimumLabelWidth, label.implicitWidth)
        // The large form's label is as tall as a touch target by itself.
        implicitHeight: Math.max(control.large ? 44 : 0, label.implicitHeight)

        // The tall form places the label box in the middle; the regular form lets the label centre
        // itself across the whole box. Either way it is centred; each keeps the pixel grid it has
        // always been drawn on (the two differ by half a pixel on some widths).
        IconLabel {
            id: label
            anchors.centerIn: control.large ? parent : undefined
            anchors.fill: control.large ? undefined : parent
            spacing: control.spacing
            display: control.display
            icon: control.icon
            text: control.text.replace(/&/g, "&&")  // a lone & would be taken for a mnemonic
            font: control.font
            color: control.labelColor
        }
    }

    background: Rectangle {
        implicitHeight: 44
        radius: Theme.buttonRadius
        color: control.prominent && control.enabled ? control.tint : Theme.borderedFill
        opacity: control.down ? 0.7 : 1
        FocusRing { control: control }
    }
}
