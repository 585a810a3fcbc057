import QtQuick
import QtQuick.Controls
import QtTest
import Velvane.Privacy
import LibraryTest

Item {
    id: root
    width: 420
    height: 1400

    Component {
        id: pageComponent
        PrivacySupport { anchors.fill: parent }
    }

    TestCase {
        name: "PrivacySupport"
        when: windowShown

        readonly property string policy: "https://example.com/legal/privacy"
        readonly property string support: "https://example.com/help"

        function openPage(entries, properties) {
            Fixture.useInfoDictionary(entries)
            Fixture.clearOpenedLinks()
            // The icon lives in the application's module, which these tests do not load.
            return createTemporaryObject(pageComponent, root, Object.assign({ envelopeIcon: "" }, properties || {}))
        }

        function topics(section) {
            const found = []
            function visit(item) {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.objectName === "topicTitle")
                        found.push({ title: child.text, heading: Fixture.accessibleRole(child) === Accessible.Heading })
                    visit(child)
                }
            }
            visit(section)
            return found
        }

        function test_titleAndTopicsAsWritten() {
            const page = openPage({})
            compare(page.title, "Privacy & Support")
            verify(pageComponent.createObject(null).envelopeIcon.toString().endsWith("/mail-message-new.svg"))
            const privacy = topics(findChild(page, "privacySection"))
            compare(privacy.map(t => t.title),
                    ["Camera and microphone", "On-device recordings", "Sharing and deletion", "Privacy requests"])
            compare(topics(findChild(page, "supportSection")).map(t => t.title),
                    ["Record a video", "Choose video quality", "Get help"])
            // Topic titles are headers for accessibility.
            verify(privacy.every(t => t.heading))
            // Where Linux users change access, and what support needs to know about a Linux machine.
            compare(page.privacyTopics[2].body,
                    "Clips stay in the app until you delete them in Recordings or remove the app. When you share or export a clip, the destination you choose can keep its own copy. Exported files and device backups are managed separately. Change camera or microphone access in your desktop’s privacy settings or, where it has none, through your account’s video and audio groups.")
            compare(page.supportTopics[2].body,
                    "Include your device model, your Linux distribution and its version, Velvane’s version (as velvane --version prints it), and the steps that led to the issue. Please leave recordings and other personal information out of your message.")
            for (const topic of page.privacyTopics.concat(page.supportTopics))
                verify(!/iPhone|iOS|App Store/.test(topic.body), topic.title)
            compare(page.privacyTopics[3].body,
                    "If you email Olvaric, we use your email address and the details you provide to respond. We keep support messages as long as needed to handle your request or meet a legal obligation. You can ask a privacy question or request deletion of a support message at the address below.")
        }

        function test_linksFollowTheSettings_data() {
            const good = "https://example.com/legal/privacy"
            return [
                { tag: "both set", entries: { VelvanePrivacyPolicyURL: good, VelvaneSupportURL: "https://example.com/help" },
                  policy: true, support: true },
                { tag: "both missing", entries: {}, policy: false, support: false },
                { tag: "number", entries: { VelvanePrivacyPolicyURL: 7, VelvaneSupportURL: "https://example.com/help" },
                  policy: false, support: true },
                { tag: "unsecured", entries: { VelvanePrivacyPolicyURL: "http://example.com/legal/privacy" },
                  policy: false, support: false },
                { tag: "capitals", entries: { VelvanePrivacyPolicyURL: good, VelvaneSupportURL: "HTTPS://example.com/help" },
                  policy: true, support: false },
                { tag: "no host", entries: { VelvanePrivacyPolicyURL: "https:///legal/privacy" }, policy: false, support: false }
            ]
        }

        function test_linksFollowTheSettings(data) {
            const page = openPage(data.entries)
            compare(findChild(page, "policyLink").visible, data.policy)
            compare(findChild(page, "supportLink").visible, data.support)
            // The e-mail link does not depend on the settings.
            verify(findChild(page, "emailLink").visible)
        }

        function test_linksOpenTheirExactAddresses() {
            const page = openPage({ VelvanePrivacyPolicyURL: policy, VelvaneSupportURL: support },
                                  { supportEmail: "help@example.com" })
            const email = findChild(page, "emailLink")
            compare(email.text, "help@example.com")
            Fixture.clearOpenedLinks()
            mouseClick(findChild(page, "policyLink"))
            tryCompare(Fixture, "openedLinks", [policy])
            mouseClick(email)
            tryCompare(Fixture, "openedLinks", [policy, "mailto:help@example.com"])
            mouseClick(findChild(page, "supportLink"))
            tryCompare(Fixture, "openedLinks", [policy, "mailto:help@example.com", support])
            compare(findChild(page, "linkFailure").text, "")
        }

        // A link nothing can open (the opener exits 3) is named on the page, so that the user can
        // copy its address.
        function test_linkNothingCanOpen_data() {
            return [
                { tag: "e-mail", link: "emailLink", shown: "No application can write an e-mail. Write to help@example.com." },
                { tag: "website", link: "supportLink", shown: "No application can open " + support + "." },
            ]
        }

        function test_linkNothingCanOpen(data) {
            const page = openPage({ VelvaneSupportURL: support }, { supportEmail: "help@example.com" })
            const failure = findChild(page, "linkFailure")
            Fixture.clearOpenedLinks()
            Fixture.setOpenerStatus(3)
            mouseClick(findChild(page, data.link))
            tryCompare(failure, "visible", true)
            compare(failure.text, data.shown)
            compare(Fixture.openedLinks.length, 1)
            Fixture.setOpenerStatus(0)
        }

        // The failure's words stay until a later link opens, or until the page is left (the sheet
        // closed); a later failure names its own address.
        function test_linkFailureGoesWhenALinkOpensOrThePageIsLeft() {
            const page = openPage({ VelvanePrivacyPolicyURL: policy, VelvaneSupportURL: support },
                                  { supportEmail: "help@example.com" })
            const failure = findChild(page, "linkFailure")
            Fixture.setOpenerStatus(3)
            mouseClick(findChild(page, "supportLink"))
            tryCompare(failure, "visible", true)
            mouseClick(findChild(page, "policyLink"))
            tryCompare(failure, "text", "No application can open " + policy + ".")

            Fixture.setOpenerStatus(0)
            mouseClick(findChild(page, "emailLink"))
            tryCompare(failure, "text", "")
            verify(!failure.visible)
            compare(Fixture.openedLinks, [support, policy, "mailto:help@example.com"])

            Fixture.setOpenerStatus(3)
            mouseClick(findChild(page, "supportLink"))
            tryCompare(failure, "visible", true)
            page.visible = false
            compare(failure.text, "", "left: the page says nothing of it")
            page.visible = true
            verify(!failure.visible, "nor when it is shown again")
            Fixture.setOpenerStatus(0)
        }

        function test_emailLinkOnlyForAUsableAddress() {
            compare(findChild(openPage({}, { supportEmail: "help@example.com" }), "emailLink").visible, true)
            compare(findChild(openPage({}, { supportEmail: "" }), "emailLink").visible, false)
            compare(findChild(openPage({}, { supportEmail: "not an address" }), "emailLink").visible, false)
        }

        function test_settingsReadAgainWhenShownAgain() {
            const page = openPage({})
            verify(!findChild(page, "policyLink").visible)
            page.visible = false
            Fixture.useInfoDictionary({ VelvanePrivacyPolicyURL: policy })
            page.visible = true
            verify(findChild(page, "policyLink").visible)
        }
    }
}
