import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velvane.Style
import Velvane.Recorder

// Where the user prepares a recording: title, Options, Recordings, the live preview, the settings
// card, Record, the hint, the status line and Privacy & Support. It keeps no state: everything is
// read from the recorder, and each action is a call on it or a request to open one of the sheets.
Item {
    id: screen

    required property RecorderState recorder
    // False while the host covers this screen (the recording screen, a sheet).
    property bool previewShown: true

    // Raised after the capture session was suspended; the host opens the sheet.
    signal libraryRequested()
    signal privacySupportRequested()
    signal optionsRequested()

    readonly property bool starting: recorder.phase === RecorderState.Starting
    readonly property bool hasSelection: recorder.selection !== undefined && recorder.selection !== null

    implicitHeight: column.implicitHeight + 2 * Theme.screenMargin
    implicitWidth: Theme.phoneWidth

    // The recorder state's log (off unless switched on), for the Record button's presses.
    LoggingCategory {
        id: recordingLog
        name: "velvane.recording"
        defaultLogLevel: LoggingCategory.Warning
    }

    ColumnLayout {
        id: column
        // Centred, with the screen margin on every side.
        width: Math.min(screen.width - 2 * Theme.screenMargin, Theme.contentMaxWidth)
        x: (screen.width - width) / 2
        y: Theme.screenMargin
        spacing: Theme.sectionSpacing

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.controlSpacing

            HeadingLabel {
                objectName: "title"
                text: qsTr("Velvane")
                font.pixelSize: Theme.titleSize
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            Item {
                Layout.fillWidth: true
            }
            SquareIconButton {
                objectName: "optionsButton"
                text: qsTr("Options")
                iconName: "preferences-other"
                enabled: !screen.recorder.configuring
                onClicked: {
                    screen.recorder.suspendCameraForSheet()
                    screen.optionsRequested()
                }
            }
            SquareIconButton {
                objectName: "recordingsButton"
                text: qsTr("Recordings")
                iconName: "folder-videos"
                enabled: !screen.recorder.configuring
                onClicked: {
                    screen.recorder.suspendCameraForSheet()
                    screen.recorder.reloadClips()
                    screen.libraryRequested()
                }
            }
        }

        PreviewArea {
            objectName: "preview"
            Layout.fillWidth: true
            Layout.preferredHeight: width * 3 / 4
            recorder: screen.recorder
            previewShown: screen.previewShown
        }

        Loader {
            objectName: "settingsCardSlot"
            Layout.fillWidth: true
            active: screen.hasSelection
            visible: active
            sourceComponent: SettingsCard {
                objectName: "settingsCard"
                recorder: screen.recorder
            }
        }

        ActionButton {
            objectName: "recordButton"
            Layout.fillWidth: true
            text: screen.starting ? qsTr("Starting…") : qsTr("Record")
            icon.source: Theme.icon("media-record")
            tint: Theme.red
            large: true
            enabled: screen.recorder.previewReady && !screen.recorder.configuring
            onClicked: {
                console.debug(recordingLog, "Record clicked")
                screen.recorder.recordAsync()
            }
            // Where a tap went, for the recording log (the log exists once the screen is complete).
            property bool logging: false
            Component.onCompleted: logging = true
            onPressed: console.debug(recordingLog, "Record pressed")
            onReleased: console.debug(recordingLog, "Record released")
            onCanceled: console.debug(recordingLog, "Record press canceled")
            onEnabledChanged: if (logging) console.debug(recordingLog, "Record enabled", enabled)
        }

        Label {
            objectName: "hint"
            Layout.fillWidth: true
            text: qsTr("Double-tap the recording screen to show or hide Stop.")
            font.pixelSize: Theme.footnoteSize
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        Label {
            objectName: "message"
            Layout.fillWidth: true
            visible: text !== ""
            text: screen.recorder.message
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnoteSize
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        TextLinkButton {
            objectName: "privacySupportButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Privacy & Support")
            icon.source: Theme.icon("preferences-system-privacy")
            font.pixelSize: Theme.footnoteSize
            font.weight: Font.Medium
            enabled: !screen.recorder.configuring
            onClicked: {
                screen.recorder.suspendCameraForSheet()
                screen.privacySupportRequested()
            }
        }
    }
}
