// One entry of the recordings list: a picture from the clip, when it was made, and below it its
// length, the size of its file and a mark when it has sound. A recording kept in parts is one entry
// for all of them ("3 parts", their length and size together); on its own page, each part is a
// row that says which part it is.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velvane.Style
import Velvane.Library

ItemDelegate {
    id: row

    // The clip whose picture and date the row shows: the recording's first part.
    required property var clipValue
    // Every clip the row stands for, in order, and their size together.
    property var paths: [clipValue.path]
    property real bytes: clipValue.bytes
    // How many parts of a recording the row stands for; 1 for a clip of its own.
    readonly property int partCount: paths.length
    // On a recording's own page: the number of the part the row is; 0 elsewhere.
    property int partNumber: 0
    // Where the row sits in its group: the group's outer corners are rounded.
    property bool first: true
    property bool last: true

    readonly property string dateText: ClipText.dateText(clipValue.date)
    readonly property string sizeText: ClipText.sizeText(bytes)
    readonly property string lengthText: summary.known ? ClipText.timeText(summary.seconds) : ""
    readonly property string partsText: partNumber > 0 ? qsTr("Part %1").arg(partNumber)
                                        : partCount > 1 ? qsTr("%1 parts").arg(partCount) : ""
    readonly property bool hasSound: summary.known && summary.sound
    // The second line: what is known of it so far, in this order.
    readonly property string detailText: [partsText, lengthText, sizeText].filter(t => t !== "").join(" \u00B7 ")

    Accessible.name: [dateText, partsText, lengthText, sizeText, hasSound ? qsTr("with sound") : ""]
                     .filter(t => t !== "").join(", ")
    // Assistive technology presses through this (Qt Quick's default press action does nothing).
    Accessible.onPressAction: if (enabled) clicked()
    leftPadding: Theme.groupPadding
    rightPadding: Theme.groupPadding
    topPadding: 10
    bottomPadding: 10

    // Read from the movies (or the cache) once the row is made: only rows on screen are.
    ClipSummary {
        id: summary
        objectName: "summary"
        paths: row.paths
    }

    background: Item {
        readonly property int radius: Theme.groupRadius
        readonly property color fill: row.down ? Theme.groupedPressedBackground : Theme.groupedBackground

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: parent.fill
        }
        // Square corners where the row meets its neighbours.
        Rectangle {
            visible: !row.first
            width: parent.width
            height: parent.radius
            color: parent.fill
        }
        Rectangle {
            visible: !row.last
            y: parent.height - height
            width: parent.width
            height: parent.radius
            color: parent.fill
        }
        Rectangle {
            visible: !row.last
            x: row.leftPadding
            y: parent.height - height
            width: parent.width - x
            height: 1
            color: Theme.separator
        }
    }

    contentItem: RowLayout {
        spacing: 12

        // The clip's picture; a plain placeholder until it is there, and for good when none can
        // be made.
        Rectangle {
            objectName: "thumbnailFrame"
            Layout.preferredWidth: Theme.thumbnailWidth
            Layout.preferredHeight: Theme.thumbnailHeight
            radius: Theme.thumbnailRadius
            color: Theme.thumbnailPlaceholder
            Accessible.ignored: true

            Image {
                anchors.centerIn: parent
                width: parent.height / 2
                height: width
                visible: thumbnail.status !== ClipThumbnail.Ready
                source: Theme.icon("video-x-generic")
                sourceSize: Qt.size(width, height)
                opacity: 0.5
            }
            ClipThumbnail {
                id: thumbnail
                objectName: "thumbnail"
                anchors.fill: parent
                radius: Theme.thumbnailRadius
                path: row.clipValue.path
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 5

            // On a narrow screen the time goes to a second line rather than being cut off.
            Label {
                objectName: "dateLine"
                Layout.fillWidth: true
                text: row.dateText
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6

                Label {
                    objectName: "sizeLine"
                    Layout.fillWidth: true
                    text: row.detailText
                    font.pixelSize: Theme.footnoteSize
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                }
                Image {
                    objectName: "soundMark"
                    visible: row.hasSound
                    Layout.preferredWidth: Theme.footnoteSize
                    Layout.preferredHeight: Theme.footnoteSize
                    source: Theme.icon("audio-volume-high")
                    sourceSize: Qt.size(Theme.footnoteSize, Theme.footnoteSize)
                    opacity: 0.6
                    Accessible.ignored: true
                }
            }
        }

        // The row leads to another page.
        Label {
            text: "\u203A"
            font.pixelSize: Theme.bodySize
            color: Theme.secondaryText
            Accessible.ignored: true
        }
    }
}
