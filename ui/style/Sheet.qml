import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Controls.impl
import QtQuick.Layouts

// A card that slides over the main screen and hosts a navigation stack. Its bar shows the current
// page's title, "Done" in the leading (cancellation) position on the root page and a back button
// on pushed pages. It is presented while `presented` is true; the user dismisses it with Done,
// Escape, or a tap outside, after which `dismissed` is emitted (once per presentation).
//
// The root page, made afresh on every presentation from `rootPage`, may declare
//   property var recorder   the recorder state
//   property var sheet      this sheet: sheet.close() dismisses it, sheet.push(component, properties)
//                           and sheet.pop() navigate (StackView.view works as well)
//   property string title   shown in the bar (pushed pages likewise)
// and may react to coming on screen again with StackView.onActivated.
Popup {
    id: sheet

    property bool presented: false
    property string title            // used while the page shows no title of its own
    property Component rootPage: null
    property var recorder: null
    readonly property alias depth: stack.depth
    readonly property alias currentPage: stack.currentItem

    signal dismissed()

    function push(component, properties) {
        return stack.push(component, properties || {})
    }
    function pop() {
        return stack.pop()
    }
    function previousTitle() {
        const previous = stack.depth > 1 ? stack.get(stack.depth - 2, StackView.DontLoad) : null
        return previous && previous.title ? previous.title : qsTr("Back")
    }

    parent: T.Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: parent ? (parent.width - width) / 2 : 0
    y: 10
    width: parent ? Math.min(parent.width, 700) : 390
    height: parent ? parent.height - y : 600
    padding: 0

    onPresentedChanged: presented ? open() : close()
    Component.onCompleted: if (presented) open()

    // The root page of the current presentation; made here, so destroyed here.
    property Item rootItem: null

    onAboutToShow: {
        stack.clear(StackView.Immediate)
        if (!rootPage)
            return
        const page = rootPage.createObject(stack)
        if (page === null) {
            console.warn("Sheet: the root page could not be made:", rootPage.errorString())
            return
        }
        if ("recorder" in page) page.recorder = Qt.binding(() => sheet.recorder)
        if ("sheet" in page) page.sheet = sheet
        rootItem = page
        stack.push(page, {}, StackView.Immediate)
    }
    onClosed: {
        // The pages go with the presentation; the next one starts from a fresh root page. Pages
        // pushed from a component belong to the stack, which destroys them as it clears.
        stack.clear(StackView.Immediate)
        if (rootItem)
            rootItem.destroy()
        rootItem = null
        dismissed()
    }

    T.Overlay.modal: Rectangle {
        color: Theme.dimmer
    }

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 800; to: 10; duration: 180; easing.type: Easing.OutCubic }
    }

    background: Rectangle {
        color: Theme.sheetBackground
        radius: Theme.sheetRadius
        // Square bottom corners: the sheet runs off the bottom of the window.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        Item {
            id: bar
            Layout.fillWidth: true
            implicitHeight: 52

            // The back button carries the previous page's title while the bar has room for it
            // and the current title; otherwise it shows its arrow only (its name stays the title).
            readonly property string leadingText: stack.depth > 1 ? sheet.previousTitle() : qsTr("Done")
            readonly property bool leadingTextShown: stack.depth <= 1
                || bar.width - 2 * (leadingFull.width + 8 + 16) >= titleMetrics.width

            TextMetrics {
                id: titleMetrics
                font: title.font
                text: title.text
            }
            TextMetrics {
                id: backMetrics
                font.pixelSize: Theme.bodySize
                text: bar.leadingText
            }
            // The back button's width with its text: arrow, spacing, text, padding.
            Item {
                id: leadingFull
                visible: false
                width: backMetrics.width + 14 + 4 + leadingButton.leftPadding + leadingButton.rightPadding
            }

            Button {
                id: leadingButton
                objectName: stack.depth > 1 ? "sheetBackButton" : "sheetDoneButton"
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                // Back carries the previous page's title, as a navigation stack does.
                text: bar.leadingText
                display: bar.leadingTextShown ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
                icon.source: stack.depth > 1 ? Theme.icon("go-previous") : ""
                icon.width: 14
                icon.height: 14
                icon.color: Theme.accent
                font.pixelSize: Theme.bodySize
                font.weight: stack.depth > 1 ? Font.Normal : Font.DemiBold
                onClicked: stack.depth > 1 ? stack.pop() : sheet.close()
                Accessible.name: text
                Accessible.onPressAction: clicked()
                contentItem: IconLabel {
                    spacing: 4
                    display: leadingButton.display
                    icon: leadingButton.icon
                    text: leadingButton.text
                    font: leadingButton.font
                    color: leadingButton.down ? Qt.darker(Theme.accent, 1.4) : Theme.accent
                }
                background: Item {
                    implicitWidth: 44
                    implicitHeight: 44
                }
            }

            // Centred in the bar when it fits there; else as far left as the leading button allows,
            // and on two lines when one is not enough. Only a title too long for two lines is cut.
            HeadingLabel {
                id: title
                objectName: "sheetTitle"
                readonly property real room: bar.width - (leadingButton.x + leadingButton.width + 8) - 16
                width: Math.min(implicitWidth, room)
                height: bar.height
                x: Math.max(leadingButton.x + leadingButton.width + 8, Math.min((bar.width - width) / 2, bar.width - 16 - width))
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                label.maximumLineCount: 2
                label.lineHeight: 0.9
                text: stack.currentItem && stack.currentItem.title !== undefined && stack.currentItem.title !== ""
                      ? stack.currentItem.title : sheet.title
                font.pixelSize: Theme.bodySize
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
        }

        StackView {
            id: stack
            objectName: "sheetStack"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
        }
    }
}
