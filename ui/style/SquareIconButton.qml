import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl

// An icon-only button on a 44 × 44 rounded square of faint white, in the plain style.
AbstractButton {
    id: control

    property string iconName
    property real iconSize: 19

    implicitWidth: 44
    implicitHeight: 44
    padding: 0
    Accessible.role: Accessible.Button
    Accessible.name: text
    // Assistive technology presses through this (Qt Quick's default press action does nothing).
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: IconImage {
        source: Theme.icon(control.iconName)
        sourceSize.width: control.iconSize
        sourceSize.height: control.iconSize
        fillMode: Image.PreserveAspectFit
        color: Theme.primaryText
        opacity: !control.enabled ? 0.3 : control.down ? 0.5 : 1
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
    }

    background: Rectangle {
        radius: Theme.buttonRadius
        color: Theme.controlFill
        FocusRing { control: control }
    }
}
