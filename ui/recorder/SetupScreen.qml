import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velvane.Style
import Velvane.Recorder

// Where the user prepares a recording: title, Options, Recordings, the live preview, the settings
// card, Record, the hint, the status line and Privacy & Support. It keeps no state: everything is
// read from the recorder, and each action is a call on it or a request to open one of the sheets.
// In a wide window (a desktop) the preview takes the left and the controls a phone-wide column on
// the right, so that the whole screen, the status line included, fits the window's height.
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

    // The height of the window the screen is shown in.
    property real availableHeight: height
    readonly property bool wide: width >= Theme.wideLayoutWidth
    readonly property real sideWidth: Theme.phoneWidth - 2 * Theme.screenMargin

    implicitHeight: column.implicitHeight + 2 * Theme.screenMargin
    implicitWidth: Theme.phoneWidth

    // The recorder state's log (off unless switched on), for the Record button's presses.
    LoggingCategory {
        id: recordingLog
        name: "velvane.recording"
        defaultLogLevel: LoggingCategory.Warning
    }

    // Narrow: one column, top to bottom. Wide: the title row across, then the preview on the left
    // and, filling the cells beside it one under the other, the controls.
    GridLayout {
        id: column
        objectName: "setupLayout"
        // Centred, with the screen margin on every side.
        width: Math.min(screen.width - 2 * Theme.screenMargin, screen.wide ? Theme.wideContentMaxWidth : Theme.contentMaxWidth)
        x: (screen.width - width) / 2
        y: Theme.screenMargin
        columns: screen.wide ? 2 : 1
        columnSpacing: Theme.screenMargin
        rowSpacing: Theme.sectionSpacing

        RowLayout {
            Layout.columnSpan: column.columns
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
            Layout.rowSpan: screen.wide ? 6 : 1
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            // Wide: 4 : 3 within the height under the title row.
            Layout.preferredHeight: screen.wide
                                    ? Math.max(0, Math.min(width * 3 / 4, screen.availableHeight - 2 * Theme.screenMargin
                                                                          - column.rowSpacing - 44))
                                    : width * 3 / 4
            recorder: screen.recorder
            previewShown: screen.previewShown
        }

        Loader {
            objectName: "settingsCardSlot"
            Layout.fillWidth: !screen.wide
            Layout.preferredWidth: screen.wide ? screen.sideWidth : -1
            active: screen.hasSelection
            visible: active
            sourceComponent: SettingsCard {
                objectName: "settingsCard"
                recorder: screen.recorder
            }
        }

        ActionButton {
            objectName: "recordButton"
            Layout.fillWidth: !screen.wide
            Layout.preferredWidth: screen.wide ? screen.sideWidth : -1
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
            Layout.fillWidth: !screen.wide
            Layout.preferredWidth: screen.wide ? screen.sideWidth : -1
            text: qsTr("Double-tap the recording screen to show or hide Stop.")
            font.pixelSize: Theme.footnoteSize
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        Label {
            objectName: "message"
            Layout.fillWidth: !screen.wide
            Layout.preferredWidth: screen.wide ? screen.sideWidth : -1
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
            Layout.alignment: Qt.AlignHCenter | Qt.AlignTop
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
    
        // Wide: what the preview's height leaves under the controls, so that they stay together.
        Item {
            Layout.fillHeight: true
            visible: screen.wide
        }
    }
}
