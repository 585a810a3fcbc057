// The recordings list: every finished recording, newest first, each leading to its detail view.
// It holds no data of its own: it shows the recorder's clips and has them re-read each time it
// comes on screen, which is also how a clip deleted in the detail view leaves the list.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velvane.Style
import Velvane.Library

Page {
    id: page

    // The recorder state: `clips` (newest first) and `reloadClips()`.
    property var recorder: null

    readonly property var clips: recorder ? recorder.clips : []
    // One entry per recording: the parts of a recording in parts together.
    readonly property var entries: ClipGroups.entries(clips)

    title: qsTr("Recordings")
    // The sheet draws the background.
    background: null

    function reload() {
        if (recorder)
            recorder.reloadClips()
    }

    function open(clip) {
        const properties = { clip: clip }
        if (StackView.view)
            StackView.view.push(clipViewComponent, properties)
    }

    // A recording in parts opens to its parts; a clip of its own to its detail view.
    function openEntry(entry) {
        if (entry.parts.length > 1) {
            if (StackView.view)
                StackView.view.push(partsComponent, { recorder: recorder, recording: entry.recording })
        } else {
            open(entry.clip)
        }
    }

    Component.onCompleted: if (visible) reload()
    // Pushed, shown again after the detail view closes, or the sheet presented again.
    onVisibleChanged: if (visible) reload()

    Component {
        id: clipViewComponent
        ClipView {}
    }
    Component {
        id: partsComponent
        RecordingParts {}
    }

    ListView {
        id: list
        objectName: "clipList"
        anchors.fill: parent
        anchors.leftMargin: Theme.pageMargin
        anchors.rightMargin: Theme.pageMargin
        topMargin: Theme.pageMargin
        bottomMargin: Theme.pageMargin
        visible: page.clips.length > 0
        clip: true
        model: page.entries
        ScrollIndicator.vertical: ScrollIndicator {}

        delegate: ClipRow {
            required property var modelData
            required property int index
            width: ListView.view.width
            clipValue: modelData.clip
            paths: modelData.paths
            bytes: modelData.bytes
            first: index === 0
            last: index === ListView.view.count - 1
            onClicked: page.openEntry(modelData)
        }
    }

    EmptyRecordings {
        objectName: "placeholder"
        anchors.centerIn: parent
        width: parent.width - 40
        visible: page.clips.length === 0
    }
}
