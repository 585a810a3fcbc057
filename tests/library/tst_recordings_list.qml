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

        // The files of the clip cache, as a JavaScript array.
        function cacheEntries() {
            const names = Fixture.cacheEntries()
            const list = []
            for (let i = 0; i < names.length; ++i)
                list.push(names[i])
            return list
        }

        function rowFor(page, path) {
            const list = findChild(page, "clipList")
            list.forceLayout()
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && row.clipValue.path === path)
                    return row
            }
            return null
        }

        // Each row: the clip's picture, its length, its size, and a mark when it has sound; a file
        // that holds no movie keeps the plain placeholder and shows its size alone.
        function test_rowsShowPictureLengthSizeAndSound() {
            Fixture.clearCache()
            const documents = Fixture.newDocuments()
            const withSound = Fixture.recordMovie(documents, "S.mov", 2, 320, 240, true)
            const silent = Fixture.recordMovie(documents, "P.mov", 1, 240, 320)
            const broken = Fixture.writeClipFile(documents, "Broken.mov", 4096)
            verify(withSound !== "" && silent !== "")
            const page = openList(documents)

            const soundRow = rowFor(page, withSound)
            const silentRow = rowFor(page, silent)
            const brokenRow = rowFor(page, broken)
            for (const row of [soundRow, silentRow])
                tryCompare(findChild(row, "thumbnail"), "status", ClipThumbnail.Ready, 20000)
            tryCompare(findChild(brokenRow, "thumbnail"), "status", ClipThumbnail.Failed, 20000)

            tryVerify(() => /^0:02 \u00B7 \d/.test(findChild(soundRow, "sizeLine").text), 20000,
                      findChild(soundRow, "sizeLine").text)
            tryVerify(() => /^0:01 \u00B7 \d/.test(findChild(silentRow, "sizeLine").text), 20000)
            verify(findChild(soundRow, "soundMark").visible)
            verify(!findChild(silentRow, "soundMark").visible)
            verify(!findChild(brokenRow, "soundMark").visible)
            compare(findChild(brokenRow, "sizeLine").text, "4 KB", "no length for a file that is no movie")

            // What a screen reader says: date, length, size, sound.
            compare(soundRow.Accessible.name, [soundRow.dateText, "0:02", soundRow.sizeText, "with sound"].join(", "))
            compare(silentRow.Accessible.name, [silentRow.dateText, "0:01", silentRow.sizeText].join(", "))

            // Made once, remembered in the cache: pictures for the movies, a note for the broken file.
            const entries = cacheEntries()
            compare(entries.filter(e => e.endsWith(".png")).length, 2, entries)
            compare(entries.filter(e => e.endsWith(".none")).length, 1, entries)
            compare(entries.filter(e => e.endsWith(".info")).length, 2, entries)
        }

        // The first screen asks only for the rows it shows: a long list does not read every file.
        function test_onlyRowsOnScreenAreRead() {
            Fixture.clearCache()
            const documents = Fixture.newDocuments()
            for (let i = 0; i < 80; ++i)
                Fixture.writeClipFile(documents, "N" + i + ".mov", 100)
            const page = openList(documents)
            const list = findChild(page, "clipList")
            // The rows made so far, once each has its answer.
            const settledRows = () => {
                let made = 0
                for (let i = 0; i < list.count; ++i) {
                    const row = list.itemAtIndex(i)
                    if (row === null)
                        continue
                    if (findChild(row, "thumbnail").status === ClipThumbnail.Loading)
                        return -1
                    ++made
                }
                return made
            }
            // A note for each row made (a row made and let go again while the list settles keeps its
            // note), and none for the rows never made.
            tryVerify(() => settledRows() > 0 && cacheEntries().length >= settledRows(), 20000,
                      cacheEntries().length + " notes for " + settledRows() + " rows")
            verify(settledRows() < 40, settledRows() + " of 80 rows made")
            verify(cacheEntries().length < 40, cacheEntries().length + " of 80 clips read")
        }

        // The parts of a recording are one entry; it opens to its parts in order, and deleting one
        // asks whether the whole recording goes or that part.
        function test_partsOfARecordingAreOneEntry() {
            const id = "0B5F1C2E-3D4A-4B6C-8D7E-9F0A1B2C3D4E"
            const documents = Fixture.newDocuments()
            const parts = []
            for (let n = 1; n <= 3; ++n)
                parts.push(Fixture.recordMovie(documents, id + ".part" + n + ".mov", 1))
            const single = Fixture.writeClipFile(documents, "Single.mov", 1000)
            const page = openList(documents)

            const list = findChild(page, "clipList")
            compare(list.count, 2, "one entry for the recording, one for the clip")
            const entry = rowFor(page, parts[0])
            verify(entry !== null, "the entry shows the first part")
            compare(entry.partCount, 3)
            tryVerify(() => /^3 parts \u00B7 0:03 \u00B7 /.test(findChild(entry, "sizeLine").text), 20000,
                      findChild(entry, "sizeLine").text)
            compare(entry.bytes, Fixture.fileSize(parts[0]) + Fixture.fileSize(parts[1]) + Fixture.fileSize(parts[2]))
            verify(entry.Accessible.name.indexOf("3 parts") > 0, entry.Accessible.name)

            tryCompare(stack, "busy", false)
            mouseClick(entry)
            tryCompare(stack, "depth", 2)
            tryCompare(stack, "busy", false)
            const partsPage = stack.currentItem
            compare(partsPage.title, entry.dateText)
            const partList = findChild(partsPage, "partList")
            compare(partList.count, 3)
            for (let n = 0; n < 3; ++n) {
                const row = partList.itemAtIndex(n)
                compare(row.clipValue.path, parts[n])
                tryVerify(() => findChild(row, "sizeLine").text.startsWith("Part " + (n + 1) + " \u00B7 0:01"), 20000)
            }
            for (let n = 0; n < 3; ++n)
                tryCompare(findChild(partList.itemAtIndex(n), "thumbnail"), "status", ClipThumbnail.Ready, 20000)
            const pictures = cacheEntries().filter(e => e.endsWith(".png")).length

            // One part goes; the others stay, and so does the page.
            mouseClick(partList.itemAtIndex(1))
            tryCompare(stack, "depth", 3)
            tryCompare(stack, "busy", false)
            let view = stack.currentItem
            mouseClick(findChild(view, "deleteButton"))
            let dialog = findChild(view, "confirmDeleteDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Delete the whole recording or this part?")
            compare(dialog.message, "This is part 2 of a recording in 3 parts.")
            compare(findChild(view, "confirmDeleteButton").text, "Delete this part")
            verify(findChild(view, "deleteWholeRecordingButton").visible)
            mouseClick(findChild(view, "confirmDeleteButton"))
            tryCompare(stack, "depth", 2)
            tryCompare(stack, "busy", false)
            verify(!Fixture.exists(parts[1]))
            verify(Fixture.exists(parts[0]) && Fixture.exists(parts[2]))
            compare(cacheEntries().filter(e => e.endsWith(".png")).length, pictures - 1,
                    "its picture went with it")
            tryCompare(partList, "count", 2)

            // The whole recording goes: back to the list, which has only the other clip.
            mouseClick(partList.itemAtIndex(0))
            tryCompare(stack, "depth", 3)
            tryCompare(stack, "busy", false)
            view = stack.currentItem
            compare(view.recordingParts.length, 2)
            mouseClick(findChild(view, "deleteButton"))
            dialog = findChild(view, "confirmDeleteDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.message, "This is part 1 of a recording in 2 parts.")
            mouseClick(findChild(view, "deleteWholeRecordingButton"))
            tryCompare(stack, "depth", 1, 5000)
            verify(!Fixture.exists(parts[0]) && !Fixture.exists(parts[2]))
            tryCompare(list, "count", 1)
            compare(list.itemAtIndex(0).clipValue.path, single)
        }

        // A clip of its own, and one whose name only looks like a part, open straight to the detail
        // view, which asks about that clip alone.
        function test_singleClipsOpenToTheirDetailView() {
            const documents = Fixture.newDocuments()
            const path = Fixture.writeClipFile(documents, "0B5F1C2E-3D4A-4B6C-8D7E-9F0A1B2C3D4E.part01.mov", 1000)
            const page = openList(documents)
            tryCompare(stack, "busy", false)
            mouseClick(findChild(page, "clipList").itemAtIndex(0))
            tryCompare(stack, "depth", 2)
            tryCompare(stack, "busy", false)
            const view = stack.currentItem
            compare(view.clip.path, path)
            mouseClick(findChild(view, "deleteButton"))
            const dialog = findChild(view, "confirmDeleteDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Delete this recording?")
            verify(!findChild(view, "deleteWholeRecordingButton").visible)
        }
    }
}
