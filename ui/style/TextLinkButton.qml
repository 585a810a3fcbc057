import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl

// A borderless button in the accent colour (the platform's default button style), with an
// optional icon before its text.
Button {
    id: control

    property real minimumHeight: 44

    flat: true
    padding: 6
    spacing: 5
    icon.width: 15
    icon.height: 15
    readonly property color labelColor: !enabled ? Theme.tertiaryText : down ? Qt.darker(Theme.accent, 1.4) : Theme.accent

    icon.color: labelColor
    Accessible.name: text
    // Assistive technology presses through this (Qt Quick's default press action does nothing).
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: Math.max(control.minimumHeight - control.topPadding - control.bottomPadding,
                                 label.implicitHeight)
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

    background: Item {
        FocusRing { control: control }
    }
}
