import QtQuick
import QtQuick.Layouts

// A hairline between the rows of a card, inset by the row padding on either side.
Rectangle {
    implicitHeight: 1
    color: Theme.separator
    Layout.fillWidth: true
    Layout.leftMargin: Theme.rowPadding
    Layout.rightMargin: Theme.rowPadding
    Accessible.ignored: true
}
