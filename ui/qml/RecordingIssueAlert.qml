import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts

// The alert "Recording issue": the recording error's text and one button, OK. It is presented
// while the recorder holds a recording error; however it goes away (OK, Escape), the error is cleared.
Dialog {
    id: alert

    required property var recorder
    readonly property bool presented: recorder.recordingError !== undefined && recorder.recordingError !== null

    objectName: "recordingIssueAlert"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(270, parent ? parent.width - 40 : 270)
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    topPadding: 0
    bottomPadding: 0

    onPresentedChanged: presented ? open() : close()
    Component.onCompleted: if (presented) open()
    onClosed: {
        if (presented)
            recorder.recordingError = undefined
    }

    background: Rectangle {
        radius: 14
        color: "#2c2c2e"
    }

    header: Item {}

    contentItem: ColumnLayout {
        spacing: 0
        Accessible.role: Accessible.AlertMessage
        Accessible.name: qsTr("Recording issue")
        Accessible.description: alert.presented ? String(alert.recorder.recordingError) : ""

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 19
            spacing: 4

            HeadingLabel {
                objectName: "alertTitle"
                Layout.fillWidth: true
                text: qsTr("Recording issue")
                font.pixelSize: Theme.bodySize
                font.weight: Font.DemiBold
                color: Theme.primaryText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "alertMessage"
                Layout.fillWidth: true
                // Shown as it is, without translation.
                text: alert.presented ? String(alert.recorder.recordingError) : ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnoteSize
                color: Theme.primaryText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        Button {
            id: okButton
            objectName: "alertOkButton"
            Layout.fillWidth: true
            implicitHeight: 44
            flat: true
            text: qsTr("OK")
            font.pixelSize: Theme.bodySize
            font.weight: Font.DemiBold
            onClicked: alert.close()
            Accessible.onPressAction: clicked()
            contentItem: Label {
                text: okButton.text
                font: okButton.font
                color: Theme.accent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: okButton.down ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                radius: 14
            }
        }
    }
}
