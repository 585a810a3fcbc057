// Shown instead of the list when there are no recordings: the film strip and "No recordings".
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velvane.Style

ColumnLayout {
    id: placeholder

    spacing: 12
    Accessible.role: Accessible.StaticText
    Accessible.name: title.text

    Image {
        objectName: "placeholderImage"
        Layout.alignment: Qt.AlignHCenter
        source: Theme.icon("folder-videos")
        visible: status === Image.Ready
        sourceSize: Qt.size(56, 56)
        fillMode: Image.PreserveAspectFit
        opacity: 0.6
        Accessible.ignored: true
    }

    Label {
        id: title
        objectName: "placeholderTitle"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTr("No recordings")
        font.pixelSize: Theme.titleSize
        font.bold: true
    }
}
