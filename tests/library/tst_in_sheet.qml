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
            const rowDate = findChild(findChild(list, "clipList").itemAtIndex(0), "dateLine").text
            mouseClick(findChild(list, "clipList").itemAtIndex(0))
            tryCompare(sheet, "depth", 2)
            tryCompare(stack, "busy", false)
            compare(sheet.currentPage.clip.path, path)
            // Titled with the date and time its row shows.
            compare(findChild(sheet.contentItem, "sheetTitle").text, rowDate)
            mouseClick(findChild(sheet.contentItem, "sheetBackButton"))
            tryCompare(sheet, "depth", 1)
            tryVerify(() => recorder.reloads > reloads)

            // Done closes the sheet.
            let dismissed = false
            sheet.dismissed.connect(() => dismissed = true)
            mouseClick(findChild(sheet.contentItem, "sheetDoneButton"))
            tryVerify(() => dismissed)
        }

        // At the narrowest window the titles of every page show whole and at full size in each
        // language (on two lines where one is too short); a back button too long for the bar shows
        // its arrow only.
        function test_titlesFitAtTheNarrowestWidth_data() {
            return [
                { tag: "English", language: "en", list: "Recordings", privacy: "Privacy & Support" },
                { tag: "German", language: "de", list: "Aufnahmen", privacy: "Datenschutz & Support" },
                { tag: "French", language: "fr", list: "Enregistrements", privacy: "Confidentialité et assistance" }
            ]
        }

        function checkTitle(sheet, expected) {
            const title = findChild(sheet.contentItem, "sheetTitle")
            compare(title.text, expected)
            waitForRendering(title)
            // Whole, at full size, on two lines at most.
            verify(!title.label.truncated, expected + " is cut short")
            verify(title.label.lineCount <= 2, expected + ": " + title.label.lineCount + " lines")
            compare(title.font.pixelSize, Theme.bodySize)
            // Inside the bar, clear of the leading button.
            const leading = findChild(sheet.contentItem, sheet.depth > 1 ? "sheetBackButton" : "sheetDoneButton")
            verify(title.x >= leading.x + leading.width, expected + " overlaps the leading button")
            verify(title.x + title.width <= title.parent.width, expected + " runs out of the bar")
            return leading
        }

        function test_titlesFitAtTheNarrowestWidth(data) {
            verify(Fixture.useLanguage(data.language), "no " + data.language + " translation")
            root.width = 320
            try {
                const documents = Fixture.newDocuments()
                Fixture.writeClipFile(documents, "A.mov", 1000)
                const recorder = createTemporaryObject(recorderComponent, root, { documents: documents })
                const sheet = present(libraryPage, recorder)
                compare(sheet.width, 320)
                checkTitle(sheet, data.list)
                const stack = findChild(sheet.contentItem, "sheetStack")
                // The clip view's title is the clip's date and time, as long as the locale writes it.
                const rowDate = findChild(findChild(sheet.currentPage, "clipList").itemAtIndex(0), "dateLine").text
                mouseClick(findChild(sheet.currentPage, "clipList").itemAtIndex(0))
                tryCompare(sheet, "depth", 2)
                tryCompare(stack, "busy", false)
                const back = checkTitle(sheet, rowDate)
                // The clip view's buttons fit across the page as well.
                for (const name of ["shareButton", "deleteButton"]) {
                    const button = findChild(sheet.currentPage, name)
                    const left = button.mapToItem(sheet.currentPage, 0, 0).x
                    verify(left >= 0 && left + button.width <= sheet.currentPage.width,
                           name + " \"" + button.text + "\" does not fit: " + button.width)
                    verify(button.implicitWidth <= button.width, name + " is squeezed")
                }
                // The back button keeps its accessible name, with or without its text shown.
                compare(back.Accessible.name, data.list)
                mouseClick(back)
                tryCompare(sheet, "depth", 1)
                sheet.close()
                tryCompare(sheet, "visible", false)

                checkTitle(present(privacyPage, null), data.privacy)
            } finally {
                root.width = 390
                Fixture.useLanguage("en")
            }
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
