// One recording: playback, its technical summary, sharing, and deletion after a confirmation.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velvane.Style
import Velvane.Library

Page {
    id: view

    // The clip shown (url, path, date, bytes), as the recordings list has it.
    required property var clip

    // "1920 × 1080 · 30 fps · 0:42 · sound" once the movie's tracks have been read; empty until then, and
    // for good when they cannot be.
    readonly property string details: detailsLoader.text
    // When the clip is one part of a recording in parts: every part's path, in order (this one
    // among them). Deleting then asks whether the whole recording goes or this part only.
    property var recordingParts: []
    readonly property bool isPart: recordingParts.length > 1
    property bool confirmDelete: false
    property bool deleteError: false
    // Title of the alert shown when saving or handing over the file failed; empty when none.
    property string shareError: ""
    // Why, below that title; empty when there is nothing more to say.
    property string shareErrorDetail: ""
    // What the last share did, said under the buttons ("Saved a copy to …"); empty when none.
    property string shareNotice: ""

    // Closes the view: back to the list when it was pushed there.
    signal dismissed()

    // Which recording this is: when it was made, as its row in the list says.
    title: ClipText.dateText(clip.date)
    // The sheet draws the background.
    background: null

    function dismiss() {
        if (StackView.view)
            StackView.view.pop()
        dismissed()
    }

    function deleteRecording() {
        player.pause()
        if (controller.deleteClip(clip.path))
            dismiss()
        else
            deleteError = true
    }

    // Every part goes; the view closes only when all have gone (the parts left stay listed).
    function deleteWholeRecording() {
        player.pause()
        if (controller.deleteClips(recordingParts))
            dismiss()
        else
            deleteError = true
    }

    // Whatever plays stops when the view goes off screen.
    onVisibleChanged: if (!visible) player.pause()

    ClipController {
        id: controller
        objectName: "clipController"
        onOpenFailed: {
            view.shareErrorDetail = qsTr("No application can open this recording.")
            view.shareError = qsTr("Couldn’t open the recording")
        }
    }

    ClipDetails {
        id: detailsLoader
        objectName: "detailsLoader"
        path: view.clip.path
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.pageMargin
        spacing: 20

        ClipPlayer {
            id: player
            objectName: "player"
            Layout.fillWidth: true
            Layout.fillHeight: true
            source: view.clip.path

            // A file the player cannot play says so where the picture would be.
            Label {
                objectName: "unplayableMessage"
                anchors.fill: parent
                z: 1  // above the picture, which the player adds later
                visible: player.failed
                text: qsTr("This recording can’t be played.")
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Theme.secondaryText
            }
        }

        PlaybackControls {
            objectName: "playbackControls"
            Layout.fillWidth: true
            player: player
            enabled: !player.failed
        }

        Label {
            objectName: "detailsLine"
            Layout.alignment: Qt.AlignHCenter
            visible: text !== ""
            text: view.details
            font.pixelSize: Theme.subheadlineSize
            color: Theme.secondaryText
        }

        ActionButton {
            id: shareButton
            objectName: "shareButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Share or save to Files")
            icon.source: Theme.icon("document-send")
            // Below the button, or above it when the window has no room below: never over it.
            onClicked: {
                const bottom = shareButton.mapToItem(null, 0, shareButton.height).y
                const room = shareButton.Window.height - bottom
                shareMenu.popup(shareButton, 0, room >= shareMenu.implicitHeight ? shareButton.height
                                                                               : -shareMenu.implicitHeight)
            }
        }

        Label {
            objectName: "shareNotice"
            Layout.fillWidth: true
            visible: text !== ""
            text: view.shareNotice
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: Theme.footnoteSize
            color: Theme.secondaryText
        }

        ActionButton {
            objectName: "deleteButton"
            Layout.alignment: Qt.AlignHCenter
            prominent: false
            tint: Theme.destructive
            text: qsTr("Delete recording")
            onClicked: view.confirmDelete = true
        }
    }

    DropDownMenu {
        id: shareMenu
        objectName: "shareMenu"

        DropDownMenuItem {
            objectName: "saveCopyItem"
            text: qsTr("Save a copy…")
            onTriggered: {
                view.shareNotice = ""
                view.saveACopy()
            }
        }
        DropDownMenuItem {
            objectName: "openWithItem"
            text: qsTr("Open with…")
            onTriggered: {
                view.shareNotice = ""
                if (!controller.openWith(view.clip.path))
                    view.shareError = qsTr("Couldn’t open the recording")
            }
        }
    }

    // "Save a copy…": the desktop's file chooser through the portal where one answers, else the
    // dialog below.
    function saveACopy() {
        portalChooser.saveFile(qsTr("Save a copy…"), controller.proposedName(view.clip.date),
                               controller.defaultSaveFolder(),
                               qsTr("Save"))
    }

    // Says what became of a copy: where it went, or why it was not saved.
    function copySaved(why, file) {
        if (why === "") {
            view.shareNotice = qsTr("Saved a copy to %1.").arg(controller.shownPath(file))
        } else {
            view.shareErrorDetail = why
            view.shareError = qsTr("Couldn’t save a copy")
        }
    }

    PortalFileChooser {
        id: portalChooser
        objectName: "portalChooser"
        onChosen: file => view.copySaved(controller.saveCopy(view.clip.path, file), file)
        onUnavailable: {
            saveDialog.startFolder = controller.defaultSaveFolder()
            saveDialog.open()
        }
    }

    SaveCopyDialog {
        id: saveDialog
        objectName: "saveDialog"
        controller: controller
        proposedName: controller.proposedName(view.clip.date)
        startFolder: controller.defaultSaveFolder()
        replaces: visible && controller.existsIn(folder, fileName)
        onChosen: (folder, name) => {
            view.copySaved(controller.saveCopyInto(view.clip.path, folder, name), controller.fileIn(folder, name))
        }
    }

    Alert {
        id: confirmDialog
        objectName: "confirmDeleteDialog"
        title: view.isPart ? qsTr("Delete the whole recording or this part?") : qsTr("Delete this recording?")
        message: view.isPart ? qsTr("This is part %1 of a recording in %2 parts.")
                                   .arg(view.recordingParts.indexOf(view.clip.path) + 1).arg(view.recordingParts.length)
                             : ""
        visible: view.confirmDelete
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: view.confirmDelete = false

        AlertButton {
            objectName: "deleteWholeRecordingButton"
            visible: view.isPart
            text: qsTr("Delete whole recording")
            destructive: true
            onClicked: {
                confirmDialog.close()
                view.deleteWholeRecording()
            }
        }
        AlertButton {
            objectName: "confirmDeleteButton"
            text: view.isPart ? qsTr("Delete this part") : qsTr("Delete recording")
            destructive: true
            onClicked: {
                confirmDialog.close()
                view.deleteRecording()
            }
        }
        AlertButton {
            objectName: "cancelDeleteButton"
            text: qsTr("Cancel")
            bold: true
            onClicked: confirmDialog.close()
        }
    }

    Alert {
        id: deleteErrorAlert
        objectName: "deleteErrorAlert"
        title: qsTr("Couldn’t delete the recording")
        visible: view.deleteError
        onClosed: view.deleteError = false

        AlertButton {
            objectName: "deleteErrorOkButton"
            text: qsTr("OK")
            bold: true
            onClicked: deleteErrorAlert.close()
        }
    }

    Alert {
        id: shareErrorAlert
        objectName: "shareErrorAlert"
        title: view.shareError
        message: view.shareErrorDetail
        visible: view.shareError !== ""
        onClosed: {
            view.shareError = ""
            view.shareErrorDetail = ""
        }

        AlertButton {
            text: qsTr("OK")
            bold: true
            onClicked: shareErrorAlert.close()
        }
    }
}
