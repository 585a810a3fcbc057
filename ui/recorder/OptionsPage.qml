import QtQuick
import QtQuick.Controls.Basic
import Velvane.Style
import Velvane.Recorder

// The user's options, shown in a sheet from the setup screen. Each option is a row of a grouped
// section, with a note under its section saying what it does; they take effect at once and are
// remembered.
Page {
    id: page

    // The Options object (dimScreen, partMinutes, keepGiB and their choices); the page shows
    // nothing without it.
    property var options: null
    readonly property bool splitting: options !== null && options.partMinutes > 0

    function partLengthLabel(minutes) {
        if (minutes === 0)
            return qsTr("Off")
        return minutes === 1 ? qsTr("1 minute") : qsTr("%1 minutes").arg(minutes)
    }

    function keepLabel(gib) {
        return gib === 0 ? qsTr("All") : qsTr("%1 GB").arg(gib)
    }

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

            SectionHeader {
                width: sections.width
                topPadding: Theme.sectionSpacing
                text: qsTr("Long recordings")
            }

            GroupedSection {
                objectName: "longRecordingOptions"
                width: sections.width

                ChoiceRow {
                    readonly property var choices: page.options !== null ? page.options.partMinuteChoices : []
                    objectName: "partLengthPicker"
                    width: parent.width
                    leftPadding: 0
                    rightPadding: 0
                    title: qsTr("Split into parts")
                    enabled: page.options !== null
                    options: choices.map(minutes => page.partLengthLabel(minutes))
                    currentIndex: page.options !== null ? choices.indexOf(page.options.partMinutes) : -1
                    onPicked: index => page.options.partMinutes = choices[index]
                }
                Divider {
                    width: parent.width
                }
                ChoiceRow {
                    readonly property var choices: page.options !== null ? page.options.keepGiBChoices : []
                    objectName: "keepPicker"
                    width: parent.width
                    leftPadding: 0
                    rightPadding: 0
                    title: qsTr("Keep at most")
                    // A cap deletes parts: without them it has nothing to do.
                    enabled: page.splitting
                    options: choices.map(gib => page.keepLabel(gib))
                    currentIndex: page.options !== null ? choices.indexOf(page.options.keepGiB) : -1
                    onPicked: index => page.options.keepGiB = choices[index]
                }
            }

            Label {
                objectName: "partsNote"
                width: sections.width
                leftPadding: Theme.groupPadding
                rightPadding: Theme.groupPadding
                text: page.splitting
                      ? qsTr("Each part is a clip of its own in the recordings list, and no picture is lost between parts. With a limit, the oldest parts of the recording under way are deleted once its parts take more than that; other recordings, the part being recorded and the newest finished part are never deleted.")
                      : qsTr("“Keep at most” applies only to a recording in parts: choose a part length first.")
                font.pixelSize: Theme.footnoteSize
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }
    }
}
