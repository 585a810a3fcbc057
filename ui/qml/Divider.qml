import QtQuick
import QtQuick.Layouts

// A hairline between the rows of a card, inset 14 on the left and right.
Rectangle {
    implicitHeight: 1
    color: Theme.separator
    Layout.fillWidth: true
    Layout.leftMargin: 14
    Layout.rightMargin: 14
    Accessible.ignored: true
}
