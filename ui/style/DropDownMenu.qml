import QtQuick
import QtQuick.Controls.Basic

// A menu that drops down from the control that opened it, with DropDownMenuItem entries. It takes
// the touches outside it while open (a tap there only closes it) and does not dim the screen.
Menu {
    modal: true
    dim: false
}
