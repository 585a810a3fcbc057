// One recording: playback, its technical summary, sharing, and deletion after a confirmation.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import QtCore
import Velvane.Recordings

Page {
    id: view

    // The clip shown (url, path, date, bytes), as the recordings list has it.
    required property var clip
    property url shareIcon: "qrc:/qt/qml/Velvane/icons/square.and.arrow.up.svg"

    // "1920 × 1080 · 30 fps · 0:42" once the movie's tracks have been read; empty until then, and
    // for good when they cannot be.
    readonly property string details: detailsLoader.text
    property bool confirmDelete: false
    property bool deleteError: false
    // Title of the alert shown when saving or handing over the file failed; empty when none.
    property string shareError: ""

    // Closes the view: back to the list when it was pushed there.
    signal dismissed()

    title: qsTr("Recording")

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

    // Whatever plays stops when the view goes off screen.
    onVisibleChanged: if (!visible) player.pause()

    ClipController {
        id: controller
        objectName: "clipController"
    }

    ClipDetails {
        id: detailsLoader
        objectName: "detailsLoader"
        path: view.clip.path
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 20

        ClipPlayer {
            id: player
            objectName: "player"
            Layout.fillWidth: true
            Layout.fillHeight: true
            source: view.clip.path
        }

        PlaybackControls {
            Layout.fillWidth: true
            player: player
        }

        Label {
            objectName: "detailsLine"
            Layout.alignment: Qt.AlignHCenter
            visible: text !== ""
            text: view.details
            font: TextStyles.subheadline
            color: TextStyles.secondaryText
        }

        Button {
            id: shareButton
            objectName: "shareButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Share or save to Files")
            icon.source: view.shareIcon
            highlighted: true
            onClicked: shareMenu.popup(shareButton, 0, shareButton.height)
        }

        Button {
            objectName: "deleteButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Delete recording")
            palette.buttonText: TextStyles.destructive
            onClicked: view.confirmDelete = true
        }
    }

    Menu {
        id: shareMenu
        objectName: "shareMenu"

        MenuItem {
            objectName: "saveCopyItem"
            text: qsTr("Save a copy…")
            onTriggered: saveDialog.open()
        }
        MenuItem {
            objectName: "openWithItem"
            text: qsTr("Open with…")
            onTriggered: {
                if (!controller.openWith(view.clip.path))
                    view.shareError = qsTr("Couldn’t open the recording")
            }
        }
    }

    FileDialog {
        id: saveDialog
        objectName: "saveDialog"
        title: qsTr("Save a copy…")
        fileMode: FileDialog.SaveFile
        nameFilters: [qsTr("QuickTime movies (*.mov)")]
        currentFolder: StandardPaths.writableLocation(StandardPaths.MoviesLocation)
        selectedFile: currentFolder + "/" + controller.fileName(view.clip.path)
        onAccepted: {
            if (!controller.saveCopy(view.clip.path, selectedFile))
                view.shareError = qsTr("Couldn’t save a copy")
        }
    }

    Dialog {
        id: confirmDialog
        objectName: "confirmDeleteDialog"
        anchors.centerIn: parent
        modal: true
        title: qsTr("Delete this recording?")
        visible: view.confirmDelete
        onClosed: view.confirmDelete = false

        footer: DialogButtonBox {
            Button {
                objectName: "confirmDeleteButton"
                text: qsTr("Delete recording")
                palette.buttonText: TextStyles.destructive
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    confirmDialog.close()
                    view.deleteRecording()
                }
            }
            Button {
                objectName: "cancelDeleteButton"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }

    Dialog {
        objectName: "deleteErrorAlert"
        anchors.centerIn: parent
        modal: true
        title: qsTr("Couldn’t delete the recording")
        visible: view.deleteError
        standardButtons: Dialog.Ok
        onClosed: view.deleteError = false
    }

    Dialog {
        objectName: "shareErrorAlert"
        anchors.centerIn: parent
        modal: true
        title: view.shareError
        visible: view.shareError !== ""
        standardButtons: Dialog.Ok
        onClosed: view.shareError = ""
    }
}
