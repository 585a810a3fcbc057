// The parts of one recording kept in parts, in order, each leading to its detail view. Like the
// list, it holds nothing of its own: it shows the recorder's clips of this recording and has them
// re-read each time it comes on screen; once none is left (the whole recording deleted), it closes.
import QtQuick
import QtQuick.Controls.Basic
import Velvane.Style
import Velvane.Library

Page {
    id: page

    // The recorder state: `clips` and `reloadClips()`.
    property var recorder: null
    // The recording's identifier, shared by its parts.
    property string recording: ""

    readonly property var entry: ClipGroups.entry(recorder ? recorder.clips : [], recording)
    readonly property var parts: entry.parts !== undefined ? entry.parts : []

    title: parts.length > 0 ? ClipText.dateText(parts[0].date) : ""
    background: null

    function reload() {
        if (recorder)
            recorder.reloadClips()
        if (parts.length === 0)
            Qt.callLater(page.closeWhenEmpty)
    }

    function closeWhenEmpty() {
        if (parts.length === 0 && StackView.view && StackView.view.currentItem === page)
            StackView.view.pop()
    }

    Component.onCompleted: if (visible) reload()
    // Shown again after a part's detail view closed.
    onVisibleChanged: if (visible) reload()

    Component {
        id: clipViewComponent
        ClipView {}
    }

    ListView {
        objectName: "partList"
        anchors.fill: parent
        anchors.leftMargin: Theme.pageMargin
        anchors.rightMargin: Theme.pageMargin
        topMargin: Theme.pageMargin
        bottomMargin: Theme.pageMargin
        clip: true
        model: page.parts
        ScrollIndicator.vertical: ScrollIndicator {}

        delegate: ClipRow {
            required property var modelData
            required property int index
            width: ListView.view.width
            clipValue: modelData
            partNumber: modelData.part
            first: index === 0
            last: index === ListView.view.count - 1
            onClicked: {
                if (page.StackView.view)
                    page.StackView.view.push(clipViewComponent, { clip: modelData, recordingParts: page.entry.paths })
            }
        }
    }
}
