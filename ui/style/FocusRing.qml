import QtQuick

// The ring that shows which control the keyboard is on: put it inside the control's background,
// with `control` set. It shows only for focus the keyboard gave (Tab), not for a tap or a click.
Rectangle {
    required property Item control

    objectName: "focusRing"

    anchors.fill: parent
    color: "transparent"
    radius: parent && parent.radius !== undefined ? parent.radius : 0
    border.width: Theme.focusRingWidth
    border.color: Theme.focusRing
    visible: control.visualFocus
}
