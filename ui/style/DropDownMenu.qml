import QtQuick
import QtQuick.Controls.Basic

// A menu that drops down from the control that opened it, with DropDownMenuItem entries. It takes
// the touches outside it while open (a tap there only closes it) and does not dim the screen. It is
// drawn as a raised group of the application's own (not the window's background colour).
Menu {
    id: menu

    modal: true
    dim: false
    topPadding: 6
    bottomPadding: 6

    background: Rectangle {
        implicitWidth: 200
        radius: Theme.groupRadius
        color: Theme.raisedLight
        border.width: 1
        border.color: Theme.hairline
    }
}
