// One row of the recordings list: when the clip was made, and below it the size of its file.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velvane.Recordings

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
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10

    background: Item {
        readonly property int radius: 10
        readonly property color fill: row.down ? Qt.lighter(TextStyles.groupedBackground, 1.4) : TextStyles.groupedBackground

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
            color: TextStyles.separator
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
                font: TextStyles.footnote
                color: TextStyles.secondaryText
                elide: Text.ElideRight
            }
        }

        // The row leads to another page.
        Label {
            text: "\u203A"
            font.pixelSize: TextStyles.bodySize
            color: TextStyles.secondaryText
            Accessible.ignored: true
        }
    }
}
