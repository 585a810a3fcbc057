import QtQuick
import QtTest
import Velvane.Style
import Velvane.Recorder
import Velvane.App

// The main screen's shell: the alert, the sheets, the scene phase, the window and accessibility.
ScreenTestCase {
    id: testCase
    name: "MainScreen"

    // A root page standing in for the sheets' contents: it notes what it was given.
    Component {
        id: stubPage
        Item {
            property var recorder: null
            property var sheet: null
            property string title: "Stub page"
            property int clipsWhenShown: -1
            onRecorderChanged: if (recorder) clipsWhenShown = recorder.clips.length
        }
    }

    function openSheet(buttonName, sheetName) {
        mouseClick(item(buttonName))
        const sheet = item(sheetName)
        tryVerify(() => sheet.opened, 2000, sheetName + " opened")
        return sheet
    }

    function finishWithError(text) {
        const screen = startRecording()
        verify(harness.deliverFinish(text))
        tryVerify(() => findChild(view, "recordingScreen") === null)
    }

    function test_alertShowsTheErrorAndOkClearsIt() {
        makeView()
        finishWithError("There is not enough space to save the recording.")
        const alert = item("recordingIssueAlert")
        tryVerify(() => alert.opened)
        compare(item("alertTitle").text, "Recording issue")
        compare(item("alertMessage").text, "There is not enough space to save the recording.")
        compare(item("alertOkButton").text, "OK")

        mouseClick(item("alertOkButton"))
        compare(harness.recorder.recordingError, undefined)
        tryVerify(() => !alert.visible)
        compare(item("message").text, "There is not enough space to save the recording.",
                "the status line keeps the text")
    }

    function test_alertDismissedOtherwiseClearsTheErrorToo() {
        makeView()
        finishWithError("Recording stopped.")
        const alert = item("recordingIssueAlert")
        tryVerify(() => alert.opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !alert.visible)
        compare(harness.recorder.recordingError, undefined)
    }

    function test_noAlertAfterASuccessfulRecording() {
        makeView()
        startRecording()
        verify(harness.deliverFinish())
        wait(50)
        verify(!item("recordingIssueAlert").visible)
    }

    function test_sheetButtonsSuspendTheSessionFirst_data() {
        return [
            { tag: "Recordings", button: "recordingsButton", sheet: "librarySheet", flag: "showLibrary",
              title: "Recordings" },
            { tag: "Privacy & Support", button: "privacySupportButton", sheet: "privacySupportSheet",
              flag: "showPrivacySupport", title: "Privacy & Support" },
            { tag: "Options", button: "optionsButton", sheet: "optionsSheet", flag: "showOptions", title: "Options" },
        ]
    }

    function test_sheetButtonsSuspendTheSessionFirst(data) {
        makeView()
        verify(harness.sessionRunning)
        const stops = harness.sessionStops
        const sheet = openSheet(data.button, data.sheet)
        verify(view[data.flag])
        compare(findChild(sheet, "sheetTitle").text, data.title)
        verify(findChild(sheet, "sheetDoneButton").visible)
        harness.drain()
        verify(!harness.sessionRunning, "the capture session is suspended")
        compare(harness.sessionStops, stops + 1)
        compare(harness.recorder.phase, RecorderState.Ready)
    }

    function test_recordingsListIsCurrentWhenItOpens() {
        makeView()
        view.libraryPage = stubPage
        compare(harness.recorder.clips.length, 0)
        harness.addClip("A")
        harness.addClip("B")
        const sheet = openSheet("recordingsButton", "librarySheet")
        const page = sheet.currentPage
        verify(page !== null)
        compare(page.clipsWhenShown, 2, "read at the tap")
        compare(page.sheet, sheet)
        compare(findChild(sheet, "sheetTitle").text, "Stub page")
    }

    function test_pushedPagesGoBackToTheRootAndDismissalStartsAfresh() {
        makeView()
        view.libraryPage = stubPage
        const sheet = openSheet("recordingsButton", "librarySheet")
        const root = sheet.currentPage
        root.sheet.push(stubPage, { title: "Detail" })
        tryCompare(sheet, "depth", 2)
        compare(findChild(sheet, "sheetTitle").text, "Detail")
        const back = findChild(sheet, "sheetBackButton")
        compare(back.text, "Stub page", "back carries the previous title")
        mouseClick(back)
        tryCompare(sheet, "depth", 1)
        compare(sheet.currentPage, root)
        verify(sheet.visible, "going back does not dismiss")

        root.sheet.push(stubPage, { title: "Detail" })
        tryCompare(sheet, "depth", 2)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !sheet.visible)
        verify(!view.showLibrary)
        tryVerify(() => harness.recorder.configuring)  // prepare() after the dismissal
        harness.drain()
        const again = openSheet("recordingsButton", "librarySheet")
        compare(again.depth, 1, "a new presentation starts at a new root page")
        verify(again.currentPage !== root)
    }

    function test_returnFromTheBackgroundPreparesOnlyWithoutASheet() {
        makeView()
        const reads = harness.cameraStatusReads
        const stops = harness.sessionStops
        // Focus lost and gained (a click on the window activates it): nothing was suspended, and
        // Record is never disabled under the click.
        view.scene.applicationState = Qt.ApplicationInactive
        view.scene.applicationState = Qt.ApplicationActive
        view.scene.applicationState = Qt.ApplicationInactive
        view.scene.applicationState = Qt.ApplicationActive
        wait(50)
        compare(harness.cameraStatusReads, reads, "focus changes prepare nothing")
        verify(!harness.recorder.configuring)
        harness.drain()
        compare(harness.sessionStops, stops, "and stop nothing")

        // Back from the background, through inactive or straight to active: one prepare() each.
        view.scene.windowVisibility = Window.Minimized
        view.scene.applicationState = Qt.ApplicationInactive
        view.scene.windowVisibility = Window.Windowed
        tryCompare(harness, "cameraStatusReads", reads + 1)
        harness.drain()
        view.scene.applicationState = Qt.ApplicationActive
        wait(50)
        compare(harness.cameraStatusReads, reads + 1, "the focus that follows prepares nothing more")
        view.scene.windowVisibility = Window.Minimized
        view.scene.windowVisibility = Window.Windowed
        tryCompare(harness, "cameraStatusReads", reads + 2)
        harness.drain()

        openSheet("recordingsButton", "librarySheet")
        view.scene.windowVisibility = Window.Minimized
        view.scene.windowVisibility = Window.Windowed
        wait(50)
        compare(harness.cameraStatusReads, reads + 2, "not while a sheet is open")
    }

    function test_everyDismissalPrepares_data() {
        return [
            { tag: "Recordings, Done", button: "recordingsButton", sheet: "librarySheet", how: "done" },
            { tag: "Recordings, Escape", button: "recordingsButton", sheet: "librarySheet", how: "escape" },
            { tag: "Recordings, tap outside", button: "recordingsButton", sheet: "librarySheet", how: "outside" },
            { tag: "Privacy, Done", button: "privacySupportButton", sheet: "privacySupportSheet", how: "done" },
            { tag: "Privacy, Escape", button: "privacySupportButton", sheet: "privacySupportSheet", how: "escape" },
            { tag: "Options, Done", button: "optionsButton", sheet: "optionsSheet", how: "done" },
        ]
    }

    function test_everyDismissalPrepares(data) {
        makeView()
        const sheet = openSheet(data.button, data.sheet)
        harness.drain()
        verify(!harness.sessionRunning)
        const reads = harness.cameraStatusReads
        if (data.how === "done")
            mouseClick(findChild(sheet, "sheetDoneButton"))
        else if (data.how === "escape")
            keyClick(Qt.Key_Escape)
        else
            mouseClick(view, view.width / 2, 4)
        tryVerify(() => !sheet.visible)
        verify(!view.sheetShown)
        tryCompare(harness, "cameraStatusReads", reads + 1)
        verify(harness.recorder.configuring, "the selected mode is applied again")
        harness.drain()
        verify(harness.sessionRunning)
        verify(harness.recorder.previewReady)

        // A second presentation starts afresh and prepares again when it goes.
        const again = openSheet(data.button, data.sheet)
        mouseClick(findChild(again, "sheetDoneButton"))
        tryCompare(harness, "cameraStatusReads", reads + 2)
    }

    function test_backgroundSuspendsWhenReady() {
        makeView()
        const stops = harness.sessionStops
        view.scene.windowVisibility = Window.Minimized
        harness.drain()
        compare(harness.sessionStops, stops + 1)
        verify(!harness.sessionRunning)
        compare(harness.recorder.phase, RecorderState.Ready)
        compare(harness.backgroundTasks, [])

        view.scene.windowVisibility = Window.Windowed
        tryVerify(() => harness.recorder.configuring)
        harness.drain()
        verify(harness.sessionRunning)
    }

    function test_backgroundStopsARecording() {
        makeView()
        startRecording()
        view.scene.applicationState = Qt.ApplicationInactive
        compare(harness.recorder.phase, RecorderState.Recording, "inactive changes nothing")
        view.scene.applicationState = Qt.ApplicationSuspended
        compare(harness.recorder.phase, RecorderState.Saving)
        compare(harness.backgroundTasks, ["Finish video"])

        // Back before the file is finished: prepare() returns at once.
        const reads = harness.cameraStatusReads
        view.scene.applicationState = Qt.ApplicationActive
        wait(50)
        compare(harness.cameraStatusReads, reads)
        compare(harness.recorder.phase, RecorderState.Saving)

        harness.drain()
        verify(harness.deliverFinish())
        compare(harness.recorder.phase, RecorderState.Ready)

        // The finish suspended the session; it came while the application is active, so the
        // preview starts again.
        verify(!harness.sessionRunning)
        tryCompare(harness, "cameraStatusReads", reads + 1)
        harness.drain()
        verify(harness.sessionRunning)
        verify(harness.recorder.previewReady)
    }

    // The same, but the finish comes while the application is still in the background: nothing
    // then, and the return prepares as always (once).
    function test_finishInTheBackgroundWaitsForTheReturn() {
        makeView()
        startRecording()
        view.scene.windowVisibility = Window.Minimized
        harness.drain()
        const reads = harness.cameraStatusReads
        verify(harness.deliverFinish())
        compare(harness.recorder.phase, RecorderState.Ready)
        wait(50)
        compare(harness.cameraStatusReads, reads, "not in the background")
        verify(!harness.sessionRunning)

        view.scene.windowVisibility = Window.Windowed
        tryCompare(harness, "cameraStatusReads", reads + 1)
        harness.drain()
        verify(harness.sessionRunning)
        wait(50)
        compare(harness.cameraStatusReads, reads + 1, "prepared once")
    }

    // Back from the background while saving, but not focused (shown behind another window): the
    // preview starts again all the same once the finish has come, since focus alone prepares nothing.
    function test_finishWhileShownUnfocusedRestartsThePreview() {
        makeView()
        startRecording()
        view.scene.windowVisibility = Window.Minimized
        compare(harness.recorder.phase, RecorderState.Saving)
        view.scene.applicationState = Qt.ApplicationInactive
        view.scene.windowVisibility = Window.Windowed
        harness.drain()
        const reads = harness.cameraStatusReads
        verify(harness.deliverFinish())
        compare(harness.recorder.phase, RecorderState.Ready)
        tryCompare(harness, "cameraStatusReads", reads + 1)
        harness.drain()
        verify(harness.sessionRunning)
        verify(harness.recorder.previewReady)
    }

    function test_setupScreenIsHiddenFromAccessibilityWhileCovered() {
        makeView()
        let names = harness.accessibleNames(view)
        verify(names.indexOf("Record") >= 0, "Record reachable: " + names)
        verify(names.indexOf("Velvane") >= 0)
        verify(names.indexOf("Recordings") >= 0)

        startRecording()
        names = harness.accessibleNames(view)
        compare(names.indexOf("Record"), -1)
        compare(names.indexOf("Velvane"), -1)
        compare(names.indexOf("Privacy & Support"), -1)
        verify(names.indexOf("Recording") >= 0, "the indicator is reachable: " + names)

        // After the recording the same setup screen is reachable again.
        harness.recorder.stopRecording(false)
        harness.drain()
        verify(harness.deliverFinish())
        tryVerify(() => harness.accessibleNames(view).indexOf("Record") >= 0)
        names = harness.accessibleNames(view)
        verify(names.indexOf("Privacy & Support") >= 0, "" + names)
        compare(names.indexOf("Recording"), -1)
    }

    function test_controlsWorkThroughTheirAccessibleActions() {
        makeView()
        verify(harness.doAccessibleAction(item("microphoneSwitch"), "Toggle"))
        verify(harness.recorder.sound)
        verify(harness.doAccessibleAction(item("microphoneSwitch"), "Press"))
        verify(!harness.recorder.sound)

        const camera = item("cameraMenu")
        verify(harness.doAccessibleAction(camera, "Press"))
        tryVerify(() => findChild(camera, "choiceMenu").opened)
        verify(harness.doAccessibleAction(findChild(camera, "choice_1"), "Press"))
        verify(harness.recorder.configuring, "Front chosen")
        harness.drain()
        compare(harness.recorder.position, RecorderState.Front)

        verify(harness.doAccessibleAction(item("recordingsButton"), "Press"))
        const sheet = item("librarySheet")
        tryVerify(() => sheet.opened)
        verify(harness.doAccessibleAction(findChild(sheet, "sheetDoneButton"), "Press"))
        tryVerify(() => !sheet.visible)
        harness.drain()

        verify(harness.doAccessibleAction(item("recordButton"), "Press"))
        compare(harness.recorder.phase, RecorderState.Starting)
        harness.drain()
        verify(harness.deliverStart())
        const screen = item("recordingScreen")
        verify(harness.doAccessibleAction(findChild(screen, "recordingSurface"), "Show Stop"))
        verify(harness.doAccessibleAction(findChild(screen, "stopButton"), "Press"))
        compare(harness.recorder.phase, RecorderState.Saving)
        verify(harness.deliverFinish("Recording stopped."))
        const alert = item("recordingIssueAlert")
        tryVerify(() => alert.opened)
        verify(harness.doAccessibleAction(item("alertOkButton"), "Press"))
        compare(harness.recorder.recordingError, undefined)
    }

    Component {
        id: appComponent
        MainWindow {}
    }

    function test_windowHostsTheRecordingsListAndPrivacyPageInItsSheets() {
        makeHarness()
        const app = createTemporaryObject(appComponent, null, { recorder: harness.recorder })
        view = findChild(app.contentItem, "mainScreen")
        tryVerify(() => harness.recorder.configuring)
        harness.drain()

        let sheet = openSheet("recordingsButton", "librarySheet")
        compare(findChild(sheet, "sheetTitle").text, "Recordings")
        verify(findChild(sheet.currentPage, "placeholder").visible, "no recordings yet")
        mouseClick(findChild(sheet, "sheetDoneButton"))
        tryVerify(() => !sheet.visible)

        sheet = openSheet("privacySupportButton", "privacySupportSheet")
        compare(findChild(sheet, "sheetTitle").text, "Privacy & Support")
        verify(findChild(sheet.currentPage, "privacySection") !== null)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !sheet.visible)
        view = null
        app.destroy()
        wait(0)
    }

    // The backlight follows the black screen: dimmed while it shows black during a recording,
    // back when Stop shows, dimmed again when Stop hides, back whenever the screen goes.
    function test_blackScreenDimsTheBacklight_data() {
        return [
            { tag: "Stop", way: "stop" },
            { tag: "error", way: "error" },
            { tag: "background", way: "background" },
        ]
    }

    function test_blackScreenDimsTheBacklight(data) {
        makeView()
        harness.recorder.dimsScreen = true
        verify(!harness.sleepInhibited)
        const screen = startRecording()
        verify(harness.sleepInhibited, "the phone stays awake while recording")
        tryVerify(() => harness.backlightDimmed)
        mouseDoubleClickSequence(screen, 100, 100)
        tryVerify(() => findChild(view, "stopButton") !== null)
        verify(!harness.backlightDimmed, "Stop must be seen")
        mouseDoubleClickSequence(screen, 100, 100)
        tryVerify(() => findChild(view, "stopButton") === null)
        verify(harness.backlightDimmed)

        if (data.way === "stop") {
            mouseDoubleClickSequence(screen, 100, 100)
            tryVerify(() => findChild(view, "stopButton") !== null)
            mouseClick(findChild(view, "stopButton"))
        } else if (data.way === "background") {
            view.scene.windowVisibility = Window.Minimized
        } else {
            verify(harness.deliverFinish("The camera was disconnected."))
        }
        verify(!harness.backlightDimmed)
        harness.drain()
        if (harness.recorder.phase !== RecorderState.Ready)
            verify(harness.deliverFinish())
        tryVerify(() => findChild(view, "recordingScreen") === null)
        verify(!harness.backlightDimmed)
        verify(!harness.sleepInhibited)
    }

    // The options sheet: one switch, named for assistive technology, that changes the option.
    function test_optionsSheetSwitchesDimming() {
        makeHarness()
        const options = harness.options
        const app = createTemporaryObject(appComponent, null, { recorder: harness.recorder, options: options })
        view = findChild(app.contentItem, "mainScreen")
        tryVerify(() => harness.recorder.configuring)
        harness.drain()

        const sheet = openSheet("optionsButton", "optionsSheet")
        compare(findChild(sheet, "sheetTitle").text, "Options")
        const toggle = findChild(sheet.currentPage, "dimScreenSwitch")
        verify(toggle.checked)
        const names = harness.accessibleNames(view)
        verify(names.indexOf("Dim the screen while recording") >= 0, "reachable by screen readers: " + names)
        mouseClick(toggle)
        verify(!options.dimScreen)
        verify(harness.doAccessibleAction(toggle, "Toggle"))
        verify(options.dimScreen)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !sheet.visible)
        view = null
        app.destroy()
        wait(0)
    }

    // The options sheet's long recordings: a part length, and a cap that stays off without parts.
    function test_optionsSheetSplitsIntoPartsAndCapsThem() {
        makeHarness()
        const options = harness.options
        const app = createTemporaryObject(appComponent, null, { recorder: harness.recorder, options: options })
        view = findChild(app.contentItem, "mainScreen")
        tryVerify(() => harness.recorder.configuring)
        harness.drain()

        const sheet = openSheet("optionsButton", "optionsSheet")
        const parts = findChild(sheet.currentPage, "partLengthPicker")
        const keep = findChild(sheet.currentPage, "keepPicker")
        compare(parts.options, ["Off", "1 minute", "5 minutes", "10 minutes", "30 minutes"])
        compare(keep.options, ["All", "1 GB", "4 GB", "16 GB"])
        compare(parts.value, "Off")
        compare(keep.value, "All")
        verify(!keep.enabled, "no cap without parts")
        const note = findChild(sheet.currentPage, "partsNote")
        verify(note.text.indexOf("choose a part length first") >= 0, note.text)
        const names = harness.accessibleNames(view)
        verify(names.indexOf("Split into parts") >= 0 && names.indexOf("Keep at most") >= 0, names)

        function pick(row, index) {
            mouseClick(row)
            const menu = findChild(row, "choiceMenu")
            tryVerify(() => menu.opened, 2000)
            waitForItemPolished(menu.contentItem)
            mouseClick(findChild(row, "choice_" + index))
            tryVerify(() => !menu.visible, 2000)
        }
        pick(parts, 2)
        compare(options.partMinutes, 5)
        compare(parts.value, "5 minutes")
        verify(keep.enabled)
        pick(keep, 2)
        compare(options.keepGiB, 4)
        compare(keep.value, "4 GB")

        // Back to Off: the cap stays as chosen for next time, but cannot be changed meanwhile.
        pick(parts, 0)
        verify(!keep.enabled)
        compare(keep.value, "4 GB")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !sheet.visible)
        view = null
        app.destroy()
        wait(0)
    }

    function test_windowGoesFullScreenWhileRecording() {
        makeHarness()
        const app = createTemporaryObject(appComponent, null, { recorder: harness.recorder })
        view = findChild(app.contentItem, "mainScreen")
        verify(view !== null)
        compare(app.width, 390)
        compare(app.height, 844)
        tryVerify(() => harness.recorder.configuring)
        harness.drain()
        const before = app.visibility
        verify(before !== Window.FullScreen)

        startRecording()
        tryCompare(app, "visibility", Window.FullScreen)
        harness.recorder.stopRecording(false)
        harness.drain()
        verify(harness.deliverFinish())
        tryCompare(app, "visibility", before)
        view = null  // the window goes with the test's temporary objects
        app.destroy()
        wait(0)
    }
}
