import QtQuick
import QtQuick.Controls.Basic
import Velvane.Style
import Velvane.Recorder

// The user's options, shown in a sheet from the setup screen. Each option is a row of a grouped
// section, with a note under its section saying what it does; they take effect at once and are
// remembered.
Page {
    id: page

    // The Options object (dimScreen, …); the page shows nothing without it.
    property var options: null

    title: qsTr("Options")
    // The sheet draws the background.
    background: null

    Flickable {
        id: flickable
        anchors.fill: parent
        contentWidth: width
        contentHeight: sections.implicitHeight + 2 * Theme.pageMargin
        clip: true
        ScrollIndicator.vertical: ScrollIndicator {}

        Column {
            id: sections
            x: Theme.pageMargin
            y: Theme.pageMargin
            width: flickable.width - 2 * Theme.pageMargin
            spacing: 8

            SectionHeader {
                width: sections.width
                text: qsTr("While recording")
            }

            GroupedSection {
                objectName: "recordingOptions"
                width: sections.width

                ToggleRow {
                    objectName: "dimScreenSwitch"
                    width: parent.width
                    leftPadding: 0
                    rightPadding: 0
                    text: qsTr("Dim the screen while recording")
                    enabled: page.options !== null
                    checked: page.options !== null && page.options.dimScreen
                    onToggled: page.options.dimScreen = checked
                }
            }

            Label {
                objectName: "dimScreenNote"
                width: sections.width
                leftPadding: Theme.groupPadding
                rightPadding: Theme.groupPadding
                text: qsTr("While the recording screen is black, its backlight is turned down as far as it goes; it comes back when Stop shows and when the recording ends. The phone stays awake while recording: the power key turns the screen off and the recording goes on.")
                font.pixelSize: Theme.footnoteSize
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }
    }
}
