// One row of the recordings list: when the clip was made, and below it the size of its file.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velvane.Recordings

ItemDelegate {
    id: row

    required property var clipValue

    readonly property string dateText: ClipText.dateText(clipValue.date)
    readonly property string sizeText: ClipText.sizeText(clipValue.bytes)

    Accessible.name: dateText + ", " + sizeText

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
