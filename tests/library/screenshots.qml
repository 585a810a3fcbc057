// Not a test: takes the documentation's pictures of the recordings screens, the privacy page and the
// options,
// as the application's sheet shows them, into $VELVANE_SCREENSHOT_DIR. Run by scripts/screenshots
// under a virtual display with OpenGL, so that the clip's picture shows.
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Velvane.Style
import Velvane.Library
import Velvane.Privacy
import Velvane.Recorder
import LibraryTest

Rectangle {
    id: root
    width: 390
    height: 844
    color: "#000000"

    Component {
        id: recorderComponent
        TestRecorder {}
    }
    // The application's dark appearance, as its window sets it.
    Component {
        id: sheetComponent
        Sheet {
            font.pixelSize: Theme.bodySize
            palette.window: Theme.background
            palette.windowText: Theme.primaryText
            palette.base: Theme.groupedBackground
            palette.text: Theme.primaryText
            palette.button: Theme.groupedBackground
            palette.buttonText: Theme.primaryText
            palette.highlight: Theme.accent
            palette.link: Theme.accent
            palette.mid: Theme.raisedMid
            palette.light: Theme.raisedLight
            palette.dark: Theme.sheetBackground
        }
    }
    Component {
        id: libraryPage
        RecordingsList {}
    }
    Component {
        id: privacyPage
        PrivacySupport {}
    }
    QtObject {
        id: screenshotOptions
        property bool dimScreen: true
        property int partMinutes: 10
        property int keepGiB: 4
        readonly property var partMinuteChoices: [0, 1, 5, 10, 30]
        readonly property var keepGiBChoices: [0, 1, 4, 16]
    }
    Component {
        id: optionsPage
        OptionsPage {
            options: screenshotOptions
        }
    }

    TestCase {
        name: "Screenshots"
        when: windowShown

        function shoot(name) {
            wait(400)  // transitions and the first video frame
            const file = Fixture.screenshotDir + "/" + name + ".png"
            grabImage(root).save(file)
            verify(Fixture.exists(file), file)
        }

        // Every row made has its picture (or its placeholder) and its length.
        function waitForRows(page, name) {
            const list = findChild(page, name)
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row === null)
                    continue
                tryVerify(() => findChild(row, "thumbnail").status !== ClipThumbnail.Loading, 20000)
                tryVerify(() => findChild(row, "summary").known, 20000)
            }
        }

        function present(page, recorder) {
            const sheet = createTemporaryObject(sheetComponent, root, { rootPage: page, recorder: recorder })
            sheet.presented = true
            tryCompare(sheet, "opened", true)
            return sheet
        }

        function test_recordings() {
            verify(Fixture.screenshotDir !== "", "VELVANE_SCREENSHOT_DIR is not set")
            const documents = Fixture.newDocuments()
            const recorder = createTemporaryObject(recorderComponent, root, { documents: documents })
            let sheet = present(libraryPage, recorder)
            shoot("recordings-empty")
            sheet.close()
            tryCompare(sheet, "visible", false)

            Fixture.recordMovie(documents, "1C9E2A6B-0D5F-4A1E-9B3C-6E7F8A9B0C1D.mov", 2, 640, 360)
            // A recording kept in three parts, with sound: one entry.
            for (let n = 1; n <= 3; ++n)
                Fixture.recordMovie(documents, "6B4D7F1A-5C0E-4F6D-8A81-1D2E3F405162.part" + n + ".mov", 2, 1280, 720, true)
            Fixture.recordMovie(documents, "2D0F3B7C-1E6A-4B2F-8C4D-7F8A9B0C1D2E.mov", 3, 1280, 720, true)
            // Turned as the recorder writes its movies: the picture shows upright.
            const newest = Fixture.recordMovie(documents, "3E1A4C8D-2F7B-4C3A-9D5E-8A9B0C1D2E3F.mov", 4, 1920, 1080)
            verify(Fixture.rotateMovie(newest, 90))
            sheet = present(libraryPage, recorder)
            const stack = findChild(sheet.contentItem, "sheetStack")
            tryCompare(stack, "busy", false)
            compare(recorder.clips.length, 6)
            waitForRows(sheet.currentPage, "clipList")
            shoot("recordings-list")

            // The recording in parts opens to its parts.
            const list = findChild(sheet.currentPage, "clipList")
            for (let i = 0; i < list.count; ++i) {
                if (list.itemAtIndex(i).partCount > 1) {
                    mouseClick(list.itemAtIndex(i))
                    break
                }
            }
            tryCompare(sheet, "depth", 2)
            tryCompare(stack, "busy", false)
            waitForRows(sheet.currentPage, "partList")
            shoot("recordings-parts")
            mouseClick(findChild(sheet.contentItem, "sheetBackButton"))
            tryCompare(sheet, "depth", 1)
            tryCompare(stack, "busy", false)

            mouseClick(findChild(sheet.currentPage, "clipList").itemAtIndex(0))
            tryCompare(sheet, "depth", 2)
            tryCompare(stack, "busy", false)
            const view = sheet.currentPage
            tryCompare(view, "details", "1920 × 1080 · 30 fps · 0:04", 20000)
            const player = findChild(view, "player")
            tryVerify(() => player.duration > 0, 20000)
            tryCompare(player, "pictureRotation", 90)
            mouseClick(findChild(view, "playButton"))
            tryCompare(player, "playing", true)
            tryVerify(() => player.position > 0.8, 30000, "playing: " + player.position)
            shoot("clip-detail")
            player.pause()

            mouseClick(findChild(view, "deleteButton"))
            tryCompare(findChild(view, "confirmDeleteDialog"), "opened", true)
            shoot("clip-delete-dialog")
            mouseClick(findChild(view, "cancelDeleteButton"))
            tryCompare(findChild(view, "confirmDeleteDialog"), "visible", false)

            // "Save a copy…" where the desktop has no file chooser of its own.
            const videos = Fixture.newDocuments() + "/Videos"
            for (const folder of ["Holidays", "Interviews", "Talks"])
                verify(Fixture.makeFolder(videos + "/" + folder))
            mouseClick(findChild(view, "shareButton"))
            tryCompare(findChild(view, "shareMenu"), "opened", true)
            shoot("clip-share-menu")
            mouseClick(findChild(view, "saveCopyItem"))
            const dialog = findChild(view, "saveDialog")
            tryCompare(dialog, "opened", true, 10000)
            dialog.folder = "file://" + videos
            tryCompare(findChild(dialog, "folderList"), "count", 3)
            shoot("clip-save-dialog")
            mouseClick(findChild(dialog, "cancelSaveButton"))
            tryCompare(dialog, "visible", false)
            // "Open with…" where nothing can open a movie.
            Fixture.setOpenerStatus(3)
            mouseClick(findChild(view, "shareButton"))
            tryCompare(findChild(view, "shareMenu"), "opened", true)
            mouseClick(findChild(view, "openWithItem"))
            tryCompare(findChild(view, "shareErrorAlert"), "opened", true)
            Fixture.setOpenerStatus(0)
            shoot("clip-open-failed")
            findChild(view, "shareErrorAlert").close()
            sheet.close()
            tryCompare(sheet, "visible", false)

            // A file that cannot be played.
            const broken = Fixture.newDocuments()
            Fixture.writeClipFile(broken, "4F2B5D9E-3A8C-4D4B-8E6F-9B0C1D2E3F40.mov", 4096)
            const brokenRecorder = createTemporaryObject(recorderComponent, root, { documents: broken })
            sheet = present(libraryPage, brokenRecorder)
            tryCompare(findChild(sheet.contentItem, "sheetStack"), "busy", false)
            mouseClick(findChild(sheet.currentPage, "clipList").itemAtIndex(0))
            tryCompare(sheet, "depth", 2)
            tryCompare(findChild(sheet.currentPage, "player"), "failed", true, 20000)
            shoot("clip-unplayable")
            sheet.close()
            tryCompare(sheet, "visible", false)
        }

        // The titles in German at the narrowest window.
        function test_germanTitles() {
            verify(Fixture.useLanguage("de"))
            root.width = 320
            const documents = Fixture.newDocuments()
            for (let n = 1; n <= 2; ++n)
                Fixture.recordMovie(documents, "7C5E8A2B-6D1F-4A7E-9B92-2E3F40516273.part" + n + ".mov", 2, 1280, 720)
            Fixture.recordMovie(documents, "5A3C6E0F-4B9D-4E5C-9F70-0C1D2E3F4051.mov", 2, 640, 360, true)
            const recorder = createTemporaryObject(recorderComponent, root, { documents: documents })
            let sheet = present(libraryPage, recorder)
            const stack = findChild(sheet.contentItem, "sheetStack")
            tryCompare(stack, "busy", false)
            waitForRows(sheet.currentPage, "clipList")
            shoot("recordings-list-de-320")
            // The newest: the clip of its own.
            compare(findChild(sheet.currentPage, "clipList").itemAtIndex(0).partCount, 1)
            mouseClick(findChild(sheet.currentPage, "clipList").itemAtIndex(0))
            tryCompare(sheet, "depth", 2)
            tryCompare(stack, "busy", false)
            tryVerify(() => sheet.currentPage.details !== "", 20000)
            const player = findChild(sheet.currentPage, "player")
            player.play()
            tryVerify(() => player.position > 0.8, 30000)
            player.pause()
            shoot("clip-detail-de-320")
            sheet.close()
            tryCompare(sheet, "visible", false)
            Fixture.useInfoDictionary({ VelvanePrivacyPolicyURL: "https://velvane.app/privacy",
                                        VelvaneSupportURL: "https://velvane.app/support" })
            sheet = present(privacyPage, null)
            shoot("privacy-support-de-320")
            sheet.close()
            tryCompare(sheet, "visible", false)
            Fixture.useLanguage("en")
            root.width = 390
        }

        // The options at the narrowest window, in English and in German.
        function test_options() {
            root.width = 320
            let sheet = present(optionsPage, null)
            shoot("options-320")
            sheet.close()
            tryCompare(sheet, "visible", false)
            verify(Fixture.useLanguage("de"))
            sheet = present(optionsPage, null)
            shoot("options-de-320")
            sheet.close()
            tryCompare(sheet, "visible", false)
            Fixture.useLanguage("en")
            root.width = 390
        }

        function test_privacySupport() {
            Fixture.useInfoDictionary({ VelvanePrivacyPolicyURL: "https://velvane.app/privacy",
                                        VelvaneSupportURL: "https://velvane.app/support" })
            const sheet = present(privacyPage, null)
            shoot("privacy-support")
            const flickable = sheet.currentPage.contentItem.children[0]
            flickable.contentY = flickable.contentHeight - flickable.height
            shoot("privacy-support-links")
            // The e-mail link where no application writes e-mails.
            Fixture.setOpenerStatus(3)
            mouseClick(findChild(sheet.currentPage, "emailLink"))
            tryCompare(findChild(sheet.currentPage, "linkFailure"), "visible", true)
            Fixture.setOpenerStatus(0)
            flickable.contentY = flickable.contentHeight - flickable.height
            shoot("privacy-support-link-failed")
        }
    }
}
