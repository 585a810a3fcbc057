// Where to save a copy of a clip, where the desktop offers no file chooser of its own: a file name
// (one saying when the clip was recorded, proposed) and a folder picked by walking down from the
// start folder or back up. A name that cannot be used says why; a name taken already is replaced
// only after the user confirms it. `chosen` carries the folder and the name the copy gets (with
// ".mov"); nothing is written here.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import QtQuick.Templates as T
import Qt.labs.folderlistmodel
import Velvane.Style

Dialog {
    id: dialog

    // The name proposed when the dialog opens.
    property string proposedName
    // The folder it opens in (a local file URL).
    property url startFolder
    // The folder shown now.
    property url folder: startFolder
    // Decides what a typed name becomes and whether it can be used (a ClipController).
    required property var controller
    // The name the copy gets, ".mov" included; empty while nothing is typed.
    readonly property string fileName: controller.copyName(nameField.text)
    // Why the typed name cannot be used; empty when it can.
    readonly property string nameProblem: controller.nameProblem(nameField.text)
    readonly property bool nameIsPlain: fileName !== "" && nameProblem === ""
    // Told by the owner: whether a file of the chosen name exists already (it is then replaced,
    // once the user confirms it).
    property bool replaces: false

    signal chosen(url folder, string name)

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 32 : 360)
    height: Math.min(480, parent ? parent.height - 40 : 480)
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    title: qsTr("Save a copy…")

    onAboutToShow: {
        folder = startFolder
        nameField.text = proposedName
        nameField.cursorPosition = 0  // the name's start in view
        nameField.forceActiveFocus()
    }

    function save() {
        if (!nameIsPlain)
            return
        if (replaces) {
            replaceAlert.open()
            return
        }
        finish()
    }

    function finish() {
        const folder = dialog.folder
        const name = dialog.fileName
        close()
        chosen(folder, name)
    }

    background: Rectangle {
        radius: Theme.alertRadius
        color: Theme.groupedBackground
    }

    header: Item {}

    T.Overlay.modal: Rectangle {
        color: Theme.dimmer
    }

    FolderListModel {
        id: folderList
        folder: dialog.folder
        showFiles: false
        showDotAndDotDot: false
        showHidden: false
        sortCaseSensitive: false
    }

    contentItem: ColumnLayout {
        spacing: 0

        HeadingLabel {
            objectName: "saveDialogTitle"
            Layout.fillWidth: true
            Layout.topMargin: 19
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: dialog.title
            font.pixelSize: Theme.bodySize
            font.weight: Font.DemiBold
            color: Theme.primaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Label {
            Layout.topMargin: 12
            Layout.leftMargin: 16
            text: qsTr("File name")
            font.pixelSize: Theme.footnoteSize
            color: Theme.secondaryText
        }
        TextField {
            id: nameField
            objectName: "fileNameField"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 4
            font.pixelSize: Theme.bodySize
            color: Theme.primaryText
            selectByMouse: true
            Accessible.name: qsTr("File name")
            onAccepted: dialog.save()
            background: Rectangle {
                implicitHeight: 36
                radius: 8
                color: Theme.controlFill
                border.width: nameField.activeFocus ? 1 : 0
                border.color: Theme.accent
            }
        }
        Label {
            objectName: "nameProblem"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 4
            visible: text !== ""
            text: dialog.nameProblem
            wrapMode: Text.Wrap
            font.pixelSize: Theme.footnoteSize
            color: Theme.red
        }

        // The folder shown, with a way back up to its parent.
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.leftMargin: 8
            Layout.rightMargin: 16
            spacing: 4

            ToolButton {
                id: upButton
                objectName: "parentFolderButton"
                enabled: folderList.parentFolder.toString() !== "" && dialog.folder.toString() !== "file:///"
                icon.source: Theme.icon("go-previous")
                icon.color: enabled ? Theme.accent : Theme.tertiaryText
                icon.width: 14
                icon.height: 14
                display: AbstractButton.IconOnly
                text: qsTr("Enclosing folder")
                Accessible.name: text
                Accessible.onPressAction: if (enabled) clicked()
                onClicked: dialog.folder = folderList.parentFolder
                background: Item {
                    implicitWidth: 36
                    implicitHeight: 36
                }
            }
            Label {
                objectName: "folderPath"
                Layout.fillWidth: true
                text: decodeURIComponent(dialog.folder.toString().replace(/^file:\/\//, ""))
                elide: Text.ElideMiddle
                font.pixelSize: Theme.footnoteSize
                color: Theme.primaryText
            }
        }

        ListView {
            id: folderView
            objectName: "folderList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            clip: true
            model: folderList
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: ItemDelegate {
                required property string fileName
                required property url fileUrl
                width: ListView.view.width
                text: fileName
                font.pixelSize: Theme.subheadlineSize
                icon.source: Theme.icon("folder")
                icon.color: Theme.secondaryText
                icon.width: 16
                icon.height: 16
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: dialog.folder = fileUrl
                contentItem: IconLabel {
                    spacing: 8
                    alignment: Qt.AlignLeft
                    icon: parent.icon
                    text: parent.text
                    font: parent.font
                    color: Theme.primaryText
                }
                background: Rectangle {
                    color: parent.down ? Theme.pressedFill : "transparent"
                    radius: 6
                }
            }
        }

        Label {
            objectName: "replaceNote"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            visible: dialog.replaces
            text: qsTr("A file of this name is there already. Saving replaces it.")
            wrapMode: Text.Wrap
            font.pixelSize: Theme.footnoteSize
            color: Theme.secondaryText
        }

        AlertButton {
            objectName: "saveButton"
            text: qsTr("Save")
            bold: true
            enabled: dialog.nameIsPlain
            onClicked: dialog.save()
        }
        AlertButton {
            objectName: "cancelSaveButton"
            text: qsTr("Cancel")
            onClicked: dialog.close()
        }
    }

    // A file of the chosen name is there: replaced only when the user says so.
    Alert {
        id: replaceAlert
        objectName: "replaceAlert"
        title: qsTr("“%1” already exists. Replace it?").arg(dialog.fileName)
        message: qsTr("The file in this folder is replaced by the copy.")
        closePolicy: Popup.CloseOnEscape

        AlertButton {
            objectName: "confirmReplaceButton"
            text: qsTr("Replace")
            destructive: true
            onClicked: {
                replaceAlert.close()
                dialog.finish()
            }
        }
        AlertButton {
            objectName: "cancelReplaceButton"
            text: qsTr("Cancel")
            bold: true
            onClicked: replaceAlert.close()
        }
    }
}
