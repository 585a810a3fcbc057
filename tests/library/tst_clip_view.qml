import QtQuick
import QtQuick.Controls
import QtTest
import Velvane.Style
import Velvane.Library
import LibraryTest

Item {
    id: root
    width: 420
    height: 760

    Component {
        id: stackComponent
        StackView { anchors.fill: parent }
    }
    Component {
        id: recorderComponent
        TestRecorder {}
    }
    Component {
        id: listComponent
        RecordingsList {}
    }
    Component {
        id: coverComponent
        Item {}
    }

    TestCase {
        name: "ClipView"
        when: windowShown

        property var recorder
        property var stack

        function openList(documents) {
            recorder = createTemporaryObject(recorderComponent, root, { documents: documents })
            stack = createTemporaryObject(stackComponent, root)
            stack.push(listComponent, { recorder: recorder })
            return stack.currentItem
        }

        // Opens the detail view of the row at `index`, as a tap on the row does.
        function openClip(list, index) {
            tryCompare(stack, "busy", false)
            mouseClick(findChild(list, "clipList").itemAtIndex(index))
            tryCompare(stack, "depth", 2)
            tryCompare(stack, "busy", false)
            return stack.currentItem
        }

        function listedPaths(list) {
            return recorder.clips.map(c => c.path)
        }

        function askToDelete(view) {
            mouseClick(findChild(view, "deleteButton"))
            const dialog = findChild(view, "confirmDeleteDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Delete this recording?")
            compare(view.confirmDelete, true)
            return dialog
        }

        function test_detailsLineFromTheMovie() {
            const documents = Fixture.newDocuments()
            verify(Fixture.recordMovie(documents, "M.mov", 2) !== "")
            const list = openList(documents)
            tryCompare(stack, "busy", false)
            const rowDate = findChild(findChild(list, "clipList").itemAtIndex(0), "dateLine").text
            const view = openClip(list, 0)
            // Its title says which recording it is: the date and time its row shows.
            compare(view.title, rowDate)
            verify(rowDate !== "" && rowDate !== "Recording")

            // The player is there at once; the line fills in when the movie has been read.
            verify(findChild(view, "player") !== null)
            const line = findChild(view, "detailsLine")
            tryCompare(view, "details", "320 × 240 · 30 fps · 0:02", 20000)
            compare(line.text, view.details)
            verify(line.visible)
        }

        function test_unreadableMovieShowsNoDetails_data() {
            return [
                { tag: "not a movie", bytes: 4096 },
                { tag: "empty file", bytes: 0 }
            ]
        }

        function test_unreadableMovieShowsNoDetails(data) {
            const documents = Fixture.newDocuments()
            Fixture.writeClipFile(documents, "Broken.mov", data.bytes)
            const view = openClip(openList(documents), 0)
            const loader = findChild(view, "detailsLoader")
            tryCompare(loader, "loading", false, 20000)
            compare(view.details, "")
            verify(!findChild(view, "detailsLine").visible)
            // The player is still there.
            verify(findChild(view, "player") !== null)
        }

        // The movie's display matrix turns the picture; the details line keeps the stored size.
        function test_pictureTurnsAsTheTrackSays_data() {
            return [
                { tag: "unrotated", degrees: 0 },
                { tag: "turned a quarter clockwise, as the recorder writes it", degrees: 90 },
                { tag: "upside down", degrees: 180 },
                { tag: "turned a quarter anticlockwise", degrees: 270 }
            ]
        }

        function test_pictureTurnsAsTheTrackSays(data) {
            const documents = Fixture.newDocuments()
            const path = Fixture.recordMovie(documents, "M.mov", 1)
            verify(path !== "")
            if (data.degrees !== 0)
                verify(Fixture.rotateMovie(path, data.degrees))
            const view = openClip(openList(documents), 0)
            const player = findChild(view, "player")
            tryVerify(() => player.duration > 0, 20000, "prerolled")
            tryCompare(player, "pictureRotation", data.degrees, 10000)
            verify(!player.failed)
            tryCompare(view, "details", "320 × 240 · 30 fps · 0:01", 20000)
        }

        // A file the player cannot play says so in place of the picture; its controls are off and
        // it can still be deleted.
        function test_unplayableClipSaysSo_data() {
            return [
                { tag: "not a movie", bytes: 4096, movie: false },
                { tag: "empty file", bytes: 0, movie: false },
                { tag: "movie cut short", bytes: 20000, movie: true }
            ]
        }

        function test_unplayableClipSaysSo(data) {
            const documents = Fixture.newDocuments()
            let path
            if (data.movie) {
                path = Fixture.recordMovie(documents, "Cut.mov", 2)
                verify(Fixture.truncateFile(path, data.bytes))
            } else {
                path = Fixture.writeClipFile(documents, "Broken.mov", data.bytes)
            }
            const list = openList(documents)
            const view = openClip(list, 0)
            const player = findChild(view, "player")
            tryCompare(player, "failed", true, 20000)
            const message = findChild(view, "unplayableMessage")
            verify(message.visible)
            compare(message.text, "This recording can’t be played.")
            const playButton = findChild(view, "playButton")
            verify(!playButton.enabled)
            verify(!findChild(view, "positionSlider").enabled)
            mouseClick(playButton)
            verify(!player.playing)

            mouseClick(findChild(askToDelete(view), "confirmDeleteButton"))
            tryCompare(stack, "depth", 1)
            verify(!Fixture.exists(path))
            compare(listedPaths(list), [])
        }

        function test_playableClipSaysNothing() {
            const documents = Fixture.newDocuments()
            Fixture.recordMovie(documents, "M.mov", 1)
            const view = openClip(openList(documents), 0)
            const player = findChild(view, "player")
            tryVerify(() => player.duration > 0, 20000, "prerolled")
            verify(!player.failed)
            verify(!findChild(view, "unplayableMessage").visible)
            verify(findChild(view, "playButton").enabled)
        }

        function test_playbackControlsAndPauseWhenLeaving() {
            const documents = Fixture.newDocuments()
            Fixture.recordMovie(documents, "M.mov", 2)
            const view = openClip(openList(documents), 0)
            const player = findChild(view, "player")
            tryVerify(() => player.duration > 1.9 && player.duration < 2.1, 20000, "length known")
            compare(findChild(view, "totalTime").text, "0:02")
            compare(findChild(view, "elapsedTime").text, "0:00")

            mouseClick(findChild(view, "playButton"))
            verify(player.playing)
            tryVerify(() => player.position > 0.3, 10000, "time runs")

            // Another page covers the view: playback stops.
            stack.push(coverComponent)
            tryCompare(player, "playing", false)
            const stoppedAt = player.position
            wait(300)
            verify(Math.abs(player.position - stoppedAt) < 0.05)
        }

        function test_deleteRemovesTheFileAndTheRow() {
            const documents = Fixture.newDocuments()
            const first = Fixture.writeClipFile(documents, "A.mov", 1000)
            const second = Fixture.writeClipFile(documents, "B.mov", 1000)
            const list = openList(documents)
            compare(listedPaths(list), [second, first])
            const view = openClip(list, 0)

            const dialog = askToDelete(view)
            mouseClick(findChild(dialog, "confirmDeleteButton"))

            tryCompare(stack, "depth", 1)
            tryCompare(stack, "busy", false)
            verify(!Fixture.exists(second))
            verify(Fixture.exists(first))
            compare(listedPaths(list), [first])

            // The last one: the placeholder comes back.
            const lastView = openClip(list, 0)
            mouseClick(findChild(askToDelete(lastView), "confirmDeleteButton"))
            tryCompare(stack, "depth", 1)
            verify(!Fixture.exists(first))
            compare(listedPaths(list), [])
            verify(findChild(list, "placeholder").visible)
        }

        function test_dismissingTheDialogKeepsEverything() {
            const documents = Fixture.newDocuments()
            const path = Fixture.writeClipFile(documents, "A.mov", 1000)
            const view = openClip(openList(documents), 0)
            const dialog = askToDelete(view)
            mouseClick(findChild(dialog, "cancelDeleteButton"))
            tryCompare(dialog, "visible", false)
            compare(view.confirmDelete, false)
            verify(Fixture.exists(path))
            compare(stack.depth, 2)
        }

        function test_failedDeleteShowsTheAlertAndKeepsEverything_data() {
            return [ { tag: "folder refuses changes", removeFirst: false },
                     { tag: "file already removed", removeFirst: true } ]
        }

        function test_failedDeleteShowsTheAlertAndKeepsEverything(data) {
            const documents = Fixture.newDocuments()
            const other = Fixture.writeClipFile(documents, "A.mov", 1000)
            const path = Fixture.writeClipFile(documents, "B.mov", 1000)
            const list = openList(documents)
            const view = openClip(list, 0)
            if (data.removeFirst)
                verify(Fixture.removeFile(path))
            else if (!Fixture.protectFolder(documents))
                skip("this system cannot make a folder refuse changes")

            mouseClick(findChild(askToDelete(view), "confirmDeleteButton"))
            const alert = findChild(view, "deleteErrorAlert")
            tryCompare(alert, "opened", true)
            compare(alert.title, "Couldn’t delete the recording")
            compare(view.deleteError, true)
            compare(stack.depth, 2)
            compare(stack.currentItem, view)
            compare(Fixture.exists(path), !data.removeFirst)
            verify(Fixture.exists(other))

            // "OK" only closes the alert; the view stays.
            mouseClick(findChild(alert, "deleteErrorOkButton"))
            tryCompare(alert, "visible", false)
            compare(view.deleteError, false)
            compare(stack.currentItem, view)
            Fixture.releaseFolder(documents)

            stack.pop()
            tryCompare(stack, "depth", 1)
            compare(listedPaths(list), data.removeFirst ? [other] : [path, other])
        }

        // "Save a copy…" from the share menu, where the desktop has no file chooser portal (the
        // tests run without a session bus): the dialog of our own.
        function openSaveDialog(view) {
            mouseClick(findChild(view, "shareButton"))
            const menu = findChild(view, "shareMenu")
            tryCompare(menu, "opened", true)
            mouseClick(findChild(view, "saveCopyItem"))
            const dialog = findChild(view, "saveDialog")
            tryCompare(dialog, "opened", true, 10000)
            return dialog
        }

        function test_saveACopyThroughTheDialog() {
            const documents = Fixture.newDocuments()
            const path = Fixture.recordMovie(documents, "4B3A2C1D-0000-4000-8000-000000000001.mov", 1)
            const view = openClip(openList(documents), 0)
            const dialog = openSaveDialog(view)
            compare(findChild(dialog, "saveDialogTitle").text, "Save a copy…")
            // A name that says when the clip was recorded, not the store's own.
            const proposed = findChild(dialog, "fileNameField").text
            verify(/^Velvane \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.mov$/.test(proposed), proposed)
            compare(proposed, findChild(view, "clipController").proposedName(view.clip.date))
            const saveButton = findChild(dialog, "saveButton")
            compare(saveButton.text, "Save")
            verify(saveButton.enabled)

            // Down into a folder of the list, and back up: the list follows. Folders show as folders.
            const target = Fixture.newDocuments()
            Fixture.writeClipFile(target, "ignored.mov", 10)  // makes target/Recordings
            dialog.folder = "file://" + target
            const folders = findChild(dialog, "folderList")
            tryCompare(folders, "count", 1)
            waitForRendering(folders)
            verify(String(folders.itemAtIndex(0).icon.source).endsWith("/folder.svg"))
            mouseClick(folders.itemAtIndex(0))
            compare(dialog.folder.toString(), "file://" + target + "/Recordings")
            compare(findChild(dialog, "folderPath").text, target + "/Recordings")
            mouseClick(findChild(dialog, "parentFolderButton"))
            compare(dialog.folder.toString(), "file://" + target)

            // A new name without the extension, saved there: an identical copy that keeps ".mov",
            // the original untouched, no alert, and the view says where it went.
            findChild(dialog, "fileNameField").text = "Beach walk"
            verify(!findChild(dialog, "replaceNote").visible)
            mouseClick(saveButton)
            tryCompare(dialog, "visible", false)
            const copy = target + "/Beach walk.mov"
            verify(Fixture.exists(copy))
            verify(!Fixture.exists(target + "/Beach walk"))
            verify(Fixture.sameContents(copy, path))
            verify(Fixture.fileSize(path) > 1000)
            compare(view.shareError, "")
            compare(recorder.clips.length, 1)
            const notice = findChild(view, "shareNotice")
            verify(notice.visible)
            compare(notice.text, "Saved a copy to " + findChild(view, "clipController").shownPath("file://" + copy) + ".")
            verify(notice.text.indexOf("Beach walk.mov") >= 0)
        }

        // A name taken already: the dialog says so, and Save (or Enter) asks first, naming the file.
        // Cancel keeps the file as it was; Replace replaces it whole.
        function test_saveDialogAsksBeforeReplacing() {
            const documents = Fixture.newDocuments()
            const path = Fixture.recordMovie(documents, "4B3A2C1D-0000-4000-8000-000000000002.mov", 1)
            const view = openClip(openList(documents), 0)
            const target = Fixture.newDocuments()
            const existing = target + "/clip.mov"
            verify(Fixture.makeFolder(target))
            Fixture.writeClipFile(target, "other.mov", 10)
            verify(controllerOf(view).saveCopy(path, "file://" + existing) === "")
            verify(Fixture.truncateFile(existing, 10))

            const dialog = openSaveDialog(view)
            dialog.folder = "file://" + target
            const field = findChild(dialog, "fileNameField")
            field.text = "clip.mov"
            verify(findChild(dialog, "replaceNote").visible)
            mouseClick(findChild(dialog, "saveButton"))
            const alert = findChild(dialog, "replaceAlert")
            tryCompare(alert, "opened", true)
            compare(alert.title, "“clip.mov” already exists. Replace it?")
            compare(Fixture.fileSize(existing), 10, "nothing replaced before the answer")
            mouseClick(findChild(alert, "cancelReplaceButton"))
            tryCompare(alert, "visible", false)
            verify(dialog.visible, "back in the dialog")
            compare(Fixture.fileSize(existing), 10)

            // Typed without the extension and saved with Enter: the same question.
            field.text = "clip"
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryCompare(alert, "opened", true)
            compare(Fixture.fileSize(existing), 10)
            mouseClick(findChild(alert, "confirmReplaceButton"))
            tryCompare(dialog, "visible", false)
            verify(Fixture.sameContents(existing, path))
            compare(view.shareError, "")
            verify(findChild(view, "shareNotice").text.indexOf("clip.mov") >= 0)
        }

        function controllerOf(view) {
            return findChild(view, "clipController")
        }

        // The next copy starts where the last one went, while that folder exists.
        function test_saveDialogStartsInTheLastFolderUsed() {
            const documents = Fixture.newDocuments()
            Fixture.writeClipFile(documents, "A.mov", 1000)
            const view = openClip(openList(documents), 0)
            const target = Fixture.newDocuments()
            verify(Fixture.makeFolder(target))
            const dialog = openSaveDialog(view)
            dialog.folder = "file://" + target
            findChild(dialog, "fileNameField").text = "first"
            mouseClick(findChild(dialog, "saveButton"))
            tryCompare(dialog, "visible", false)
            verify(Fixture.exists(target + "/first.mov"))

            const again = openSaveDialog(view)
            compare(again.folder.toString(), "file://" + target)
            mouseClick(findChild(again, "cancelSaveButton"))
            tryCompare(again, "visible", false)

            verify(Fixture.removeFile(target + "/first.mov"))
            verify(Fixture.removeFile(target))
            const gone = openSaveDialog(view)
            verify(gone.folder.toString() !== "file://" + target, "not a folder that is gone")
            mouseClick(findChild(gone, "cancelSaveButton"))
        }

        // The folder list scrolls with the mouse wheel.
        function test_saveDialogFolderListScrollsWithTheWheel() {
            const documents = Fixture.newDocuments()
            Fixture.writeClipFile(documents, "A.mov", 1000)
            const view = openClip(openList(documents), 0)
            const target = Fixture.newDocuments()
            for (let i = 0; i < 30; ++i)
                verify(Fixture.makeFolder(target + "/folder " + (i < 10 ? "0" : "") + i))
            const dialog = openSaveDialog(view)
            dialog.folder = "file://" + target
            const folders = findChild(dialog, "folderList")
            tryCompare(folders, "count", 30)
            waitForRendering(folders)
            verify(folders.contentHeight > folders.height, "more folders than fit")
            compare(folders.contentY, folders.originY)
            mouseWheel(folders, folders.width / 2, folders.height / 2, 0, -360)
            tryVerify(() => folders.contentY > folders.originY, 2000, "the wheel scrolled the list")
            mouseClick(findChild(dialog, "cancelSaveButton"))
        }

        // Names that cannot name a file in the folder: Save is off and the dialog says why; an empty
        // name only turns Save off.
        function test_saveDialogRefusesNamesOutsideTheFolder_data() {
            return [ { tag: "empty", name: "  ", problem: "" },
                     { tag: "slash", name: "a/b.mov", problem: "A file name can’t contain “/”." },
                     { tag: "dot dot", name: "..", problem: "This name can’t be used for a file." },
                     { tag: "too long", name: "x".repeat(260), problem: "This name is too long." } ]
        }

        function test_saveDialogRefusesNamesOutsideTheFolder(data) {
            const documents = Fixture.newDocuments()
            Fixture.writeClipFile(documents, "A.mov", 1000)
            const view = openClip(openList(documents), 0)
            const dialog = openSaveDialog(view)
            const field = findChild(dialog, "fileNameField")
            field.text = data.name
            verify(!findChild(dialog, "saveButton").enabled)
            const problem = findChild(dialog, "nameProblem")
            compare(problem.visible, data.problem !== "")
            compare(problem.text, data.problem)
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(dialog.visible, "Enter does not close the dialog")
            mouseClick(findChild(dialog, "cancelSaveButton"))
            tryCompare(dialog, "visible", false)
            compare(view.shareError, "")
            compare(findChild(view, "shareNotice").text, "")
        }

        function test_refusedPlaceShowsTheAlert_data() {
            return [ { tag: "folder gone", protect: false }, { tag: "folder refuses changes", protect: true } ]
        }

        function test_refusedPlaceShowsTheAlert(data) {
            const documents = Fixture.newDocuments()
            const path = Fixture.writeClipFile(documents, "A.mov", 4321)
            const view = openClip(openList(documents), 0)
            const target = Fixture.newDocuments()
            Fixture.writeClipFile(target, "other.mov", 10)
            const dialog = openSaveDialog(view)
            dialog.folder = "file://" + target + "/Recordings"
            if (data.protect) {
                if (!Fixture.protectFolder(target))
                    skip("this system cannot make a folder refuse changes")
            } else {
                verify(Fixture.removeFile(target + "/Recordings/other.mov"))
                verify(Fixture.removeFile(target + "/Recordings"))
            }
            mouseClick(findChild(dialog, "saveButton"))
            const alert = findChild(view, "shareErrorAlert")
            tryCompare(alert, "opened", true)
            compare(view.shareError, "Couldn’t save a copy")
            compare(alert.message, data.protect ? "Velvane isn’t allowed to save in this folder."
                                                : "The folder is no longer there.")
            verify(!Fixture.exists(target + "/Recordings/A.mov"))
            verify(Fixture.exists(path))
            Fixture.releaseFolder(target)
        }

        function test_saveCopyLeavesTheOriginal() {
            const documents = Fixture.newDocuments()
            const path = Fixture.writeClipFile(documents, "A.mov", 4321)
            const view = openClip(openList(documents), 0)
            const target = Fixture.newDocuments() + "/Copy.mov"
            const controller = findChild(view, "clipController")
            compare(controller.saveCopy(path, "file://" + target), "")
            verify(Fixture.exists(target))
            verify(Fixture.exists(path))
            compare(recorder.clips.length, 1)

            // "Open with…" hands the file's own address to the desktop.
            Fixture.clearOpenedLinks()
            mouseClick(findChild(view, "shareButton"))
            const menu = findChild(view, "shareMenu")
            tryCompare(menu, "opened", true)
            // Drawn in the application's style, not in the window's black.
            compare(menu.background.color, Theme.raisedLight)
            compare(findChild(view, "openWithItem").contentItem.children[1].color, Theme.primaryText)
            mouseClick(findChild(view, "openWithItem"))
            tryCompare(Fixture, "openedLinks", ["file://" + path])
            compare(view.shareError, "")
        }

        // When the desktop's opener finds nothing for the file (it exits 3, as xdg-open does), the
        // view says so instead of nothing happening.
        function test_openWithNothingToOpenIt() {
            const documents = Fixture.newDocuments()
            const path = Fixture.writeClipFile(documents, "A.mov", 4321)
            const view = openClip(openList(documents), 0)
            const alert = findChild(view, "shareErrorAlert")
            Fixture.clearOpenedLinks()
            Fixture.setOpenerStatus(3)
            mouseClick(findChild(view, "shareButton"))
            tryCompare(findChild(view, "shareMenu"), "opened", true)
            mouseClick(findChild(view, "openWithItem"))
            tryCompare(alert, "opened", true)
            compare(Fixture.openedLinks, ["file://" + path])
            compare(view.shareError, "Couldn’t open the recording")
            compare(alert.message, "No application can open this recording.")
            Fixture.setOpenerStatus(0)
        }

        // The share menu drops below its button, or opens above it when the window has no room
        // below: it never covers the button.
        function test_shareMenuLeavesItsButtonVisible_data() {
            return [
                { tag: "tall window", height: 760 },
                { tag: "short window", height: 420 },
            ]
        }

        function test_shareMenuLeavesItsButtonVisible(data) {
            const documents = Fixture.newDocuments()
            Fixture.writeClipFile(documents, "A.mov", 4321)
            const oldHeight = root.height
            root.height = data.height
            const view = openClip(openList(documents), 0)
            const button = findChild(view, "shareButton")
            const menu = findChild(view, "shareMenu")
            mouseClick(button)
            tryCompare(menu, "opened", true)
            const buttonTop = button.mapToItem(null, 0, 0).y
            const buttonBottom = button.mapToItem(null, 0, button.height).y
            const menuTop = menu.background.mapToItem(null, 0, 0).y
            const menuBottom = menu.background.mapToItem(null, 0, menu.background.height).y
            verify(menuTop >= buttonBottom || menuBottom <= buttonTop,
                   "menu " + menuTop + "–" + menuBottom + " over button " + buttonTop + "–" + buttonBottom)
            verify(menuBottom <= root.height && menuTop >= 0)
            menu.close()
            tryCompare(menu, "opened", false)
            root.height = oldHeight
        }
    }
}
