// The pages as the application shows them: as root pages of its Sheet.
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Velvane.Style
import Velvane.Library
import Velvane.Privacy
import LibraryTest

Item {
    id: root
    width: 390
    height: 844

    Component {
        id: recorderComponent
        TestRecorder {}
    }
    Component {
        id: sheetComponent
        Sheet {}
    }
    Component {
        id: libraryPage
        RecordingsList {}
    }
    Component {
        id: privacyPage
        PrivacySupport {}
    }

    TestCase {
        name: "InSheet"
        when: windowShown

        function present(page, recorder) {
            const sheet = createTemporaryObject(sheetComponent, root, { rootPage: page, recorder: recorder })
            sheet.presented = true
            tryCompare(sheet, "opened", true)
            return sheet
        }

        function test_recordingsInTheSheet() {
            const documents = Fixture.newDocuments()
            const path = Fixture.writeClipFile(documents, "A.mov", 1000)
            const recorder = createTemporaryObject(recorderComponent, root, { documents: documents })
            const sheet = present(libraryPage, recorder)

            const list = sheet.currentPage
            compare(list.recorder, recorder)
            compare(findChild(sheet.contentItem, "sheetTitle").text, "Recordings")
            compare(recorder.clips.length, 1)
            const reloads = recorder.reloads

            // A row pushes the detail view onto the sheet's stack; back returns to the list, which
            // reads the folder again.
            const stack = findChild(sheet.contentItem, "sheetStack")
            mouseClick(findChild(list, "clipList").itemAtIndex(0))
            tryCompare(sheet, "depth", 2)
            tryCompare(stack, "busy", false)
            compare(sheet.currentPage.clip.path, path)
            compare(findChild(sheet.contentItem, "sheetTitle").text, "Recording")
            mouseClick(findChild(sheet.contentItem, "sheetBackButton"))
            tryCompare(sheet, "depth", 1)
            tryVerify(() => recorder.reloads > reloads)

            // Done closes the sheet.
            let dismissed = false
            sheet.dismissed.connect(() => dismissed = true)
            mouseClick(findChild(sheet.contentItem, "sheetDoneButton"))
            tryVerify(() => dismissed)
        }

        function test_privacyInTheSheet() {
            Fixture.useInfoDictionary({ VelvanePrivacyPolicyURL: "https://example.com/privacy" })
            const sheet = present(privacyPage, null)
            compare(findChild(sheet.contentItem, "sheetTitle").text, "Privacy & Support")
            verify(findChild(sheet.currentPage, "policyLink").visible)
            verify(!findChild(sheet.currentPage, "supportLink").visible)
        }
    }
}
