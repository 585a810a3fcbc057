import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts

// A small centred alert: a title, read out as a header, an optional message below it (shown as
// written), and one button per line (AlertButton) under a separator each. Escape closes it; the
// buttons say themselves what they do, closing it included.
Dialog {
    id: alert

    property string message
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
        radius: Theme.alertRadius
        color: Theme.groupedBackground
    }

    header: Item {}

    contentItem: ColumnLayout {
        spacing: 0
        Accessible.role: Accessible.AlertMessage
        Accessible.name: alert.title
        Accessible.description: alert.message

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 19
            spacing: 4

            HeadingLabel {
                objectName: "alertTitle"
                Layout.fillWidth: true
                text: alert.title
                font.pixelSize: Theme.bodySize
                font.weight: Font.DemiBold
                color: Theme.primaryText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "alertMessage"
                Layout.fillWidth: true
                visible: alert.message !== ""
                text: alert.message
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnoteSize
                color: Theme.primaryText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        ColumnLayout {
            id: buttonColumn
            Layout.fillWidth: true
            spacing: 0
        }
    }
}
