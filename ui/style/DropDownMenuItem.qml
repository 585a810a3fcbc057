import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts

// One entry of a DropDownMenu: its text and, in a picker (showsCheckmark), a checkmark before the
// current option (marked) and room for one before the others. Pressed or highlighted (by the
// keyboard), its row lightens.
MenuItem {
    id: entry

    property bool showsCheckmark: false
    property bool marked: false

    font.pixelSize: Theme.bodySize
    implicitWidth: Math.max(200, contentItem.implicitWidth + leftPadding + rightPadding)
    // Assistive technology picks the entry through this.
    Accessible.onPressAction: triggered()

    background: Rectangle {
        implicitHeight: 44
        color: entry.down || entry.highlighted ? Theme.raisedMid : "transparent"
    }

    contentItem: RowLayout {
        spacing: 8
        Item {
            visible: entry.showsCheckmark
            implicitWidth: 16
            implicitHeight: 16
            IconImage {
                anchors.fill: parent
                visible: entry.marked
                source: Theme.icon("object-select")
                sourceSize.width: 16
                sourceSize.height: 16
                color: Theme.primaryText
            }
        }
        Label {
            text: entry.text
            font: entry.font
            color: Theme.primaryText
            Layout.fillWidth: true
        }
    }
}
