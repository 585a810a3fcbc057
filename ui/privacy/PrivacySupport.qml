// What Velvane does with camera, microphone and recordings, and how to reach support.
// The topics are shown exactly as written here, without translation. The two web links come from
// the application's Info.json and appear only when their setting holds a secure address; the
// settings are read again each time the page is shown.
import QtQuick
import QtQuick.Controls.Basic
import Velvane.Style
import Velvane.Privacy

Page {
    id: page

    // Chosen when the application was built; a page for another address can be made by setting it.
    property string supportEmail: SupportLinks.supportEmail
    property url envelopeIcon: Theme.icon("mail-message-new")

    readonly property string policyAddress: visible ? SupportLinks.supportWebsite("VelvanePrivacyPolicyURL") : ""
    readonly property string supportAddress: visible ? SupportLinks.supportWebsite("VelvaneSupportURL") : ""
    readonly property string mailAddress: SupportLinks.mailtoAddress(supportEmail)
    // What the page says after a link nothing could open, until a later link opens or the page is
    // left; empty when none.
    property string linkFailure: ""
    onVisibleChanged: if (!visible) linkFailure = ""

    readonly property var privacyTopics: [
        { title: "Camera and microphone",
          body: "Velvane needs camera access to frame and record video. Microphone access is optional and requested when you enable audio and start recording. You can record silently." },
        { title: "On-device recordings",
          body: "Velvane saves clips in its private app storage. Olvaric does not receive your videos or audio. The app has no accounts, advertising, tracking, or analytics." },
        { title: "Sharing and deletion",
          body: "Clips stay in the app until you delete them in Recordings or remove the app. When you share or export a clip, the destination you choose can keep its own copy. Exported files and device backups are managed separately. Change camera or microphone access in your desktop’s privacy settings or, where it has none, through your account’s video and audio groups." },
        { title: "Privacy requests",
          body: "If you email Olvaric, we use your email address and the details you provide to respond. We keep support messages as long as needed to handle your request or meet a legal obligation. You can ask a privacy question or request deletion of a support message at the address below." }
    ]
    readonly property var supportTopics: [
        { title: "Record a video",
          body: "Choose a camera, resolution, and frame rate, then tap Record. A grey dot on the black screen indicates that video is being saved. Double-tap to reveal Stop. Locking the phone or leaving the app can end capture." },
        { title: "Choose video quality",
          body: "Available resolution and frame rate combinations depend on the camera. If 4K or 120 fps does not appear, try a different camera, resolution, or frame rate." },
        { title: "Get help",
          body: "Include your device model, your Linux distribution and its version, Velvane’s version (as velvane --version prints it), and the steps that led to the issue. Please leave recordings and other personal information out of your message." }
    ]

    title: qsTr("Privacy & Support")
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

            SectionHeader { text: qsTr("Privacy Policy") }

            GroupedSection {
                objectName: "privacySection"
                width: sections.width

                Repeater {
                    model: page.privacyTopics
                    delegate: SupportTopic {
                        required property var modelData
                        title: modelData.title
                        body: modelData.body
                    }
                }
                SupportLink {
                    objectName: "policyLink"
                    visible: page.policyAddress !== ""
                    text: qsTr("Read full policy")
                    address: page.policyAddress
                }
            }

            Item { width: 1; height: 16 }

            SectionHeader { text: qsTr("Support") }

            GroupedSection {
                objectName: "supportSection"
                width: sections.width

                Repeater {
                    model: page.supportTopics
                    delegate: SupportTopic {
                        required property var modelData
                        title: modelData.title
                        body: modelData.body
                    }
                }
                SupportLink {
                    objectName: "emailLink"
                    visible: page.mailAddress !== ""
                    text: page.supportEmail
                    iconSource: page.envelopeIcon
                    subheadline: true
                    address: page.mailAddress
                }
                SupportLink {
                    objectName: "supportLink"
                    visible: page.supportAddress !== ""
                    text: qsTr("Support website")
                    address: page.supportAddress
                }
            }

            // Said when nothing could open a link, with the address to copy by hand.
            TextEdit {
                objectName: "linkFailure"
                width: sections.width
                visible: text !== ""
                text: page.linkFailure
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.pixelSize: Theme.footnoteSize
                color: Theme.secondaryText
                selectionColor: Theme.accent
            }
        }
    }

    Connections {
        target: SupportLinks
        function onOpenFailed(address) { page.linkFailure = SupportLinks.failureText(address) }
        function onOpened() { page.linkFailure = "" }
    }
}
