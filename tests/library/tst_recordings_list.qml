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
        name: "RecordingsList"
        when: windowShown

        property var recorder
        property var stack

        function openList(documents) {
            recorder = createTemporaryObject(recorderComponent, root, { documents: documents })
            stack = createTemporaryObject(stackComponent, root)
            stack.push(listComponent, { recorder: recorder })
            return stack.currentItem
        }

        function rowTexts(page) {
            const list = findChild(page, "clipList")
            list.forceLayout()
            const rows = []
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                rows.push({ date: findChild(row, "dateLine").text, size: findChild(row, "sizeLine").text,
                            path: row.clipValue.path })
            }
            return rows
        }

        function test_noRecordingsShowsThePlaceholder_data() {
            return [
                { tag: "empty folder", files: [] },
                { tag: "only a recording in progress", files: ["6F9619FF-8B86-D011-B42D-00C04FC964FF.partial.mov"] },
                { tag: "no movie names", files: ["A.MOV", "A.mp4", "A.mov.tmp"] }
            ]
        }

        function test_noRecordingsShowsThePlaceholder(data) {
            const documents = Fixture.newDocuments()
            for (const name of data.files)
                verify(Fixture.writeClipFile(documents, name, 5000) !== "")
            const page = openList(documents)

            compare(page.title, "Recordings")
            compare(recorder.clips.length, 0)
            const placeholder = findChild(page, "placeholder")
            verify(placeholder.visible)
            compare(findChild(page, "placeholderTitle").text, "No recordings")
            verify(findChild(page, "placeholderImage").source.toString().endsWith("/folder-videos.svg"))
            verify(!findChild(page, "clipList").visible)
        }

        function test_clipsNewestFirstWithDateAndSize() {
            const documents = Fixture.newDocuments()
            // Created in this order: the last one is the newest.
            const oldest = Fixture.writeClipFile(documents, "A.mov", 1234567)
            const middle = Fixture.writeClipFile(documents, "B.mov", 2000)
            const newest = Fixture.writeClipFile(documents, "C.mov", 12345678)
            Fixture.writeClipFile(documents, "D.partial.mov", 99)
            const page = openList(documents)

            verify(!findChild(page, "placeholder").visible)
            const rows = rowTexts(page)
            compare(rows.length, 3)
            const sizes = {}
            sizes[newest] = "12.3 MB"
            sizes[middle] = "2 KB"
            sizes[oldest] = "1.2 MB"
            for (const row of rows)
                compare(row.size, sizes[row.path], row.path)
            for (let i = 0; i < 3; ++i)
                compare(rows[i].date, ClipText.dateText(recorder.clips[i].date))
            // An abbreviated month name, day, year and time: "Dec 16, 2024, 3:04 PM".
            verify(/^[A-Z][a-z]{2} \d{1,2}, \d{4}, \d{1,2}:\d{2}\s[AP]M$/.test(rows[0].date), rows[0].date)
            if (!Fixture.hasCreationDate(newest))
                skip("this file system does not report creation dates, so there is no order to check")
            compare(rows.map(r => r.path), [newest, middle, oldest])
        }

        function test_reloadsEachTimeItComesOnScreen() {
            const documents = Fixture.newDocuments()
            Fixture.writeClipFile(documents, "A.mov", 1000)
            const page = openList(documents)
            compare(recorder.reloads, 1)
            compare(rowTexts(page).length, 1)

            // Covered by another page (as by the detail view), a clip appears meanwhile.
            stack.push(coverComponent)
            tryCompare(page, "visible", false)
            Fixture.writeClipFile(documents, "B.mov", 1000)
            compare(recorder.reloads, 1)

            stack.pop()
            tryCompare(page, "visible", true)
            compare(recorder.reloads, 2)
            compare(rowTexts(page).length, 2)
        }

        function test_rowOpensTheClipView() {
            const documents = Fixture.newDocuments()
            Fixture.writeClipFile(documents, "A.mov", 1000)
            const path = Fixture.writeClipFile(documents, "B.mov", 1000)
            const page = openList(documents)

            const rowDate = findChild(findChild(page, "clipList").itemAtIndex(0), "dateLine").text
            mouseClick(findChild(page, "clipList").itemAtIndex(0))
            tryCompare(stack, "depth", 2)
            tryCompare(stack, "busy", false)
            const view = stack.currentItem
            compare(view.title, rowDate)
            compare(view.clip.path, path)
            compare(view.details, "")
            compare(view.confirmDelete, false)
            compare(view.deleteError, false)
        }
    }
}
