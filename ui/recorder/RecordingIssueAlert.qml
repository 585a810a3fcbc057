import QtQuick
import QtQuick.Controls.Basic
import Velvane.Style
import Velvane.Recorder

// The alert "Recording issue": the recording error's text and one button, OK. It is presented
// while the recorder holds a recording error; however it goes away (OK, Escape), the error is cleared.
Alert {
    id: alert

    required property RecorderState recorder
    readonly property bool presented: recorder.recordingError !== undefined && recorder.recordingError !== null

    objectName: "recordingIssueAlert"
    title: qsTr("Recording issue")
    // Shown as it is, without translation.
    message: presented ? String(recorder.recordingError) : ""

    onPresentedChanged: presented ? open() : close()
    Component.onCompleted: if (presented) open()
    onClosed: {
        if (presented)
            recorder.recordingError = undefined
    }

    AlertButton {
        objectName: "alertOkButton"
        text: qsTr("OK")
        bold: true
        onClicked: alert.close()
    }
}
