// A row that opens an address with the desktop's handler: a web page in the browser, "mailto:" in
// the mail application.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velvane.Style
import Velvane.Privacy

ItemDelegate {
    id: link

    property string address
    property url iconSource
    property bool subheadline: false

    width: parent ? parent.width : implicitWidth
    padding: 0
    background: null
    opacity: down ? 0.5 : 1
    topPadding: 8
    bottomPadding: 8
    Accessible.role: Accessible.Link
    Accessible.name: text
    // Assistive technology presses through this (Qt Quick's default press action does nothing).
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: RowLayout {
        spacing: 8

        Image {
            visible: link.iconSource.toString() !== "" && status === Image.Ready
            source: link.iconSource
            sourceSize: Qt.size(20, 20)
            Accessible.ignored: true
        }
        Label {
            Layout.fillWidth: true
            text: link.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: link.subheadline ? Theme.subheadlineSize : Theme.bodySize
            color: Theme.accent
        }
    }

    onClicked: SupportLinks.open(address)
}
