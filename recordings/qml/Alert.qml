// A small centred alert in the application's style: a title and, below it, one button per line
// (AlertButton). Buttons close the alert when tapped; Escape closes it too.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts

Dialog {
    id: alert

    default property alias buttons: buttonColumn.data

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(270, parent ? parent.width - 40 : 270)
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    topPadding: 0
    bottomPadding: 0

    background: Rectangle {
        radius: 14
        color: TextStyles.groupedBackground
    }

    header: Item {}

    contentItem: ColumnLayout {
        spacing: 0
        Accessible.role: Accessible.AlertMessage
        Accessible.name: alert.title

        Label {
            objectName: "alertTitle"
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 19
            text: alert.title
            font.pixelSize: TextStyles.bodySize
            font.weight: Font.DemiBold
            color: "#ffffff"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        ColumnLayout {
            id: buttonColumn
            Layout.fillWidth: true
            spacing: 0
        }
    }
}
