// Opening and closing the recordings screens and the privacy page again and again leaves nothing
// behind: the GStreamer objects alive, the threads and the resident memory come back to where they
// were after the first few rounds. Run under a virtual display with OpenGL, so that the clip view's
// player draws into the window as in the application, and with GST_TRACERS=leaks.
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Velvane.Style
import Velvane.Library
import Velvane.Privacy
import LibraryTest

Rectangle {
    id: root
    width: 390
    height: 844
    color: "black"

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
        name: "Leaks"
        when: windowShown

        property var recorder

        function present(page) {
            const sheet = createTemporaryObject(sheetComponent, root, { rootPage: page, recorder: recorder })
            sheet.presented = true
            tryCompare(sheet, "opened", true)
            return sheet
        }

        function dismiss(sheet) {
            sheet.close()
            tryCompare(sheet, "visible", false)
            sheet.destroy()
        }

        // One round: the list, a clip played for a moment, back, the list closed; the privacy page
        // opened and closed.
        function round(index) {
            const sheet = present(libraryPage)
            const stack = findChild(sheet.contentItem, "sheetStack")
            tryCompare(stack, "busy", false)
            const list = findChild(sheet.currentPage, "clipList")
            tryCompare(list, "count", 2)
            mouseClick(list.itemAtIndex(index % 2))
            tryCompare(sheet, "depth", 2)
            tryCompare(stack, "busy", false)
            const player = findChild(sheet.currentPage, "player")
            verify(player.hasPicture, "the player draws into the window (OpenGL)")
            tryVerify(() => player.duration > 0, 20000, "prerolled")
            player.play()
            tryVerify(() => player.position > 0.2, 10000, "playing")
            sheet.pop()
            tryCompare(sheet, "depth", 1)
            tryCompare(stack, "busy", false)
            dismiss(sheet)

            dismiss(present(privacyPage))
        }

        function settle() {
            for (let i = 0; i < 5; ++i) {
                gc()
                wait(50)
            }
        }

        function snapshot() {
            settle()
            return { threads: Fixture.threadNames(), megabytes: Fixture.residentMegabytes() }
        }

        // The threads of `after` that `before` did not have, by name.
        function newThreads(before, after) {
            const remaining = before.threads.slice()
            const added = []
            for (const name of after.threads) {
                const at = remaining.indexOf(name)
                if (at >= 0)
                    remaining.splice(at, 1)
                else
                    added.push(name)
            }
            return added
        }

        function describe(objects, before, after) {
            const grown = []
            for (const name in objects) {
                if (objects[name] > 0 && name !== "total")
                    grown.push(name + " +" + objects[name])
            }
            return "objects " + (objects.total >= 0 ? "+" : "") + objects.total + " (" + grown.join(", ")
                    + "), threads " + before.threads.length + " -> " + after.threads.length
                    + " (new: " + newThreads(before, after).join(", ") + "), memory "
                    + before.megabytes.toFixed(0) + " -> " + after.megabytes.toFixed(0) + " MB"
        }

        function test_openingAgainAndAgainLeavesNothingBehind() {
            const documents = Fixture.newDocuments()
            recorder = createTemporaryObject(recorderComponent, root, { documents: documents })
            verify(Fixture.recordMovie(documents, "A.mov", 2, 1280, 720) !== "")
            verify(Fixture.recordMovie(documents, "B.mov", 2, 1280, 720) !== "")

            // The first rounds load what stays for good (plugins, the OpenGL display, caches).
            for (let i = 0; i < 3; ++i)
                round(i)
            const before = snapshot()
            verify(Fixture.startGstObjectCount(), "GST_TRACERS=leaks is not set")
            const rounds = 8
            for (let i = 0; i < rounds; ++i)
                round(i)
            let after = snapshot()
            // Threads that have finished their work may take a moment to end (thread pools let idle
            // workers go after a while); a leaked player keeps its threads for good.
            for (let waited = 0; after.threads.length > before.threads.length && waited < 30000; waited += 500) {
                wait(500)
                after = snapshot()
            }
            const objects = Fixture.gstObjectsSinceStart()
            const summary = describe(objects, before, after)
            console.log("after " + rounds + " more rounds: " + summary)

            // No playback pipeline, element or message outlives its round.
            for (const name of ["GstPlayBin", "GstURIDecodeBin", "GstQTDemux", "GstGLImageSinkBin", "GstMessage", "GstBus", "GstBuffer"])
                verify(!(objects[name] > 0), name + ": " + summary)
            verify(objects.total <= 0, summary)
            verify(after.threads.length <= before.threads.length, summary)
            // Each leaked 720p pipeline held well over 20 MB; a plateau allows for the allocator's
            // own slack only.
            verify(after.megabytes - before.megabytes < 40, summary)
        }
    }
}
