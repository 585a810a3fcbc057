import QtQuick
import QtQuick.Controls
import QtTest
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
            const view = openClip(openList(documents), 0)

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

        function test_saveCopyLeavesTheOriginal() {
            const documents = Fixture.newDocuments()
            const path = Fixture.writeClipFile(documents, "A.mov", 4321)
            const view = openClip(openList(documents), 0)
            const target = Fixture.newDocuments() + "/Copy.mov"
            const controller = findChild(view, "clipController")
            verify(controller.saveCopy(path, "file://" + target))
            verify(Fixture.exists(target))
            verify(Fixture.exists(path))
            compare(recorder.clips.length, 1)

            // "Open with…" hands the file's own address to the desktop.
            Fixture.clearOpenedLinks()
            mouseClick(findChild(view, "shareButton"))
            const menu = findChild(view, "shareMenu")
            tryCompare(menu, "opened", true)
            mouseClick(findChild(view, "openWithItem"))
            compare(Fixture.openedLinks, ["file://" + path])
            compare(view.shareError, "")
        }
    }
}
