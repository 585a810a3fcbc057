// One row of the recordings list: when the clip was made, and below it the size of its file.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velvane.Style
import Velvane.Library

ItemDelegate {
    id: row

    required property var clipValue
    // Where the row sits in its group: the group's outer corners are rounded.
    property bool first: true
    property bool last: true

    readonly property string dateText: ClipText.dateText(clipValue.date)
    readonly property string sizeText: ClipText.sizeText(clipValue.bytes)

    Accessible.name: dateText + ", " + sizeText
    // Assistive technology presses through this (Qt Quick's default press action does nothing).
    Accessible.onPressAction: if (enabled) clicked()
    leftPadding: Theme.groupPadding
    rightPadding: Theme.groupPadding
    topPadding: 10
    bottomPadding: 10

    background: Item {
        readonly property int radius: Theme.groupRadius
        readonly property color fill: row.down ? Theme.groupedPressedBackground : Theme.groupedBackground

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: parent.fill
        }
        // Square corners where the row meets its neighbours.
        Rectangle {
            visible: !row.first
            width: parent.width
            height: parent.radius
            color: parent.fill
        }
        Rectangle {
            visible: !row.last
            y: parent.height - height
            width: parent.width
            height: parent.radius
            color: parent.fill
        }
        Rectangle {
            visible: !row.last
            x: row.leftPadding
            y: parent.height - height
            width: parent.width - x
            height: 1
            color: Theme.separator
        }
    }

    contentItem: RowLayout {
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 5

            Label {
                objectName: "dateLine"
                Layout.fillWidth: true
                text: row.dateText
                elide: Text.ElideRight
            }
            Label {
                objectName: "sizeLine"
                Layout.fillWidth: true
                text: row.sizeText
                font.pixelSize: Theme.footnoteSize
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
        }

        // The row leads to another page.
        Label {
            text: "\u203A"
            font.pixelSize: Theme.bodySize
            color: Theme.secondaryText
            Accessible.ignored: true
        }
    }
}
