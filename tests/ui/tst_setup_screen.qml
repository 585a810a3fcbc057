import QtQuick
import QtTest
import Velvane.Style
import Velvane.Recorder
import Velvane.App

// The setup screen on a recorder state over the simulated platform.
ScreenTestCase {
    id: testCase
    name: "SetupScreen"

    // Opens a picker or menu row and taps its entry `index`.
    function pick(rowName, index) {
        const row = item(rowName)
        mouseClick(row)
        const menu = findChild(row, "choiceMenu")
        tryVerify(() => menu.opened, 2000, rowName + " opened")
        waitForItemPolished(menu.contentItem)  // the entries are laid out when the list is polished
        const entry = findChild(row, "choice_" + index)
        verify(entry !== null, rowName + " has entry " + index)
        mouseClick(entry)
        tryVerify(() => !menu.visible, 2000, rowName + " closed")
    }

    function options(rowName) {
        return item(rowName).options
    }

    function selectionText() {
        const s = harness.recorder.selection
        return s ? s.width + "x" + s.height + "@" + s.fps : "none"
    }

    function mode(width, height, fps) {
        return { width: width, height: height, fps: fps }
    }

    function exampleModes() {
        return [mode(1280, 720, 30), mode(1280, 720, 60), mode(1920, 1080, 30), mode(1920, 1080, 60),
                mode(3840, 2160, 24), mode(3840, 2160, 25), mode(3840, 2160, 30)]
    }

    // Where the window requires a picture on screen (the simulated camera puts none into the live
    // item): while the preview runs without one Record stays off, the bound counts only while the
    // preview can be seen, and once it passes the status line says why.
    function test_recordWaitsForAPictureOnScreen() {
        makeView(h => { h.recorder.pictureRequired = true }, false)
        const preview = item("preview")
        preview.pictureBound = 300
        tryVerify(() => harness.recorder.configuring, 2000, "prepare() ran when the screen showed")
        harness.drain()
        verify(harness.recorder.previewRunning, "the engine says the preview runs")
        verify(!harness.recorder.previewReady)
        const record = item("recordButton")
        verify(!record.enabled, "no picture yet: Record off")
        verify(findChild(view, "cameraPreview") !== null, "the live item is up, waiting for its picture")

        // Covered, the preview cannot show a picture: the bound waits.
        preview.previewShown = false
        wait(600)
        compare(item("message").text, "")
        preview.previewShown = true
        tryCompare(item("message"), "text", "The camera’s picture does not reach the screen.", 5000)
        verify(!record.enabled)
        mouseClick(record)
        harness.drain()
        compare(harness.recorder.phase, RecorderState.Ready, "a tap on Record starts nothing")
    }

    // The preview is set up again (the way back from the background, a sheet dismissed) and the
    // camera's first picture reaches the screen before the engine's answer, as a real camera's does:
    // that picture may still be the last preview's, so the next one makes the preview ready, whether
    // the last preview had shown a picture or was still waiting for one when it was set up again.
    function test_aPictureBeforeTheEnginesAnswerIsFollowedByOneThatCounts() {
        for (const lastShown of [false, true]) {
            makeView(h => { h.recorder.pictureRequired = true }, false)
            tryVerify(() => harness.recorder.configuring, 2000, "prepare() ran when the screen showed")
            harness.drain()
            const preview = item("cameraPreview")
            const surface = item("videoSurface")
            const record = item("recordButton")
            if (lastShown) {
                verify(harness.showPicture(surface))
                tryVerify(() => harness.recorder.previewReady, 2000, "the first preview's picture")
            }

            harness.recorder.prepareAsync()
            verify(harness.recorder.configuring, "the preview is set up again")
            verify(harness.showPicture(surface), "its first picture, before the engine's answer")
            tryVerify(() => preview.pictureShown, 2000, "drawn before the answer")
            verify(!record.enabled, "Record off while being set up")
            harness.drain()
            verify(!harness.recorder.configuring)
            verify(!harness.recorder.previewReady, "a picture shown before the answer does not count")
            verify(!record.enabled)

            verify(harness.showPicture(surface), "the next picture")
            tryVerify(() => harness.recorder.previewReady, 2000, "ready with the next picture, last shown " + lastShown)
            verify(record.enabled)
            cleanup()
        }
    }

    function test_recordLabelAndEnablingFollowTheRecorder() {
        makeView(null, false)
        const record = item("recordButton")
        // Before the camera is ready: no preview, no selection, Record shown but disabled.
        compare(record.text, "Record")
        verify(!record.enabled)
        verify(record.visible)
        compare(findChild(view, "settingsCard"), null)
        verify(findChild(view, "previewPlaceholder") !== null)

        tryVerify(() => harness.recorder.configuring)
        verify(!item("recordingsButton").enabled)
        verify(!item("privacySupportButton").enabled)

        harness.drain()
        verify(record.enabled)
        verify(item("recordingsButton").enabled)
        verify(item("privacySupportButton").enabled)
        verify(item("settingsCard").enabled)
        verify(findChild(view, "cameraPreview") !== null)

        // Starting: the label changes, the whole screen is disabled, nothing covers it yet.
        mouseClick(record)
        compare(harness.recorder.phase, RecorderState.Starting)
        compare(record.text, "Starting…")
        verify(!item("setupScroll").enabled)
        verify(item("setupScroll").visible)
        verify(!view.statusBarHidden)
        compare(findChild(view, "recordingScreen"), null)

        // Confirmed: the recording screen covers it; the setup screen stays, not drawn, with the
        // same live preview still attached.
        const preview = findChild(view, "cameraPreview")
        harness.drain()
        verify(harness.deliverStart())
        tryVerify(() => findChild(view, "recordingScreen") !== null)
        verify(view.statusBarHidden)
        verify(!item("setupScroll").visible)
        compare(findChild(view, "cameraPreview"), preview)
    }

    function test_everyControlButThePreviewIsDisabledWhileConfiguring() {
        makeView()
        pick("frameRatePicker", 1)  // 60 fps: the mode is applied, configuring until it is
        verify(harness.recorder.configuring)
        for (const name of ["recordingsButton", "settingsCard", "recordButton", "privacySupportButton",
                            "cameraMenu", "resolutionPicker", "frameRatePicker", "microphoneSwitch"])
            verify(!item(name).enabled, name + " disabled")
        verify(findChild(view, "cameraPreview") !== null, "the live preview stays")
        verify(item("setupScroll").enabled, "the screen itself stays enabled")

        // Tapping the disabled Record does nothing.
        mouseClick(item("recordButton"))
        compare(harness.recorder.phase, RecorderState.Ready)

        harness.drain()
        for (const name of ["recordingsButton", "settingsCard", "recordButton", "privacySupportButton"])
            verify(item(name).enabled, name + " enabled again")
    }

    function test_noSettingsCardWithoutASelection() {
        makeView(null, false)
        compare(harness.recorder.selection, undefined)
        compare(findChild(view, "settingsCard"), null)
        verify(item("recordButton").visible)
        tryVerify(() => harness.recorder.configuring)
        compare(findChild(view, "settingsCard"), null, "still none while the camera is selected")
        harness.drain()
        verify(findChild(view, "settingsCard") !== null)
    }

    function test_sizeListAndTheSizeChangeRule() {
        makeView(h => h.setBackModes(exampleModes()))
        compare(selectionText(), "1920x1080@30")
        compare(options("resolutionPicker"), ["4K UHD", "1920 × 1080", "1280 × 720"])
        compare(item("resolutionPicker").value, "1920 × 1080")

        pick("frameRatePicker", 1)
        harness.drain()
        compare(selectionText(), "1920x1080@60")
        compare(options("frameRatePicker"), ["30 fps", "60 fps"])
        compare(item("frameRatePicker").value, "60 fps")

        pick("resolutionPicker", 2)  // 1280 × 720 offers 60: the rate stays
        compare(selectionText(), "1280x720@60")
        harness.drain()

        pick("resolutionPicker", 0)  // 4K UHD has no 60: 30 it is
        compare(selectionText(), "3840x2160@30")
        harness.drain()
        compare(options("frameRatePicker"), ["24 fps", "25 fps", "30 fps"])
    }

    function test_sizeWithoutTheRateOr30ChoosesItsLowestRate() {
        makeView(h => h.setBackModes([mode(1280, 720, 60), mode(3840, 2160, 24), mode(3840, 2160, 25)]))
        compare(selectionText(), "1280x720@60")
        pick("resolutionPicker", 0)
        compare(selectionText(), "3840x2160@24")
    }

    function test_pickingTheCurrentSizeChoosesTheCurrentModeAgain() {
        makeView(h => h.setBackModes(exampleModes()))
        pick("frameRatePicker", 1)
        harness.drain()
        compare(selectionText(), "1920x1080@60")
        verify(!harness.recorder.configuring)
        pick("resolutionPicker", 1)
        verify(harness.recorder.configuring, "the mode is applied again")
        compare(selectionText(), "1920x1080@60")
    }

    function test_cameraMenu() {
        makeView()
        compare(item("cameraMenu").value, "Rear")
        compare(options("cameraMenu"), ["Rear", "Front"])
        pick("cameraMenu", 1)
        verify(harness.recorder.configuring)
        harness.drain()
        compare(harness.recorder.position, RecorderState.Front)
        compare(item("cameraMenu").value, "Front")
        compare(options("resolutionPicker"), ["1920 × 1080", "1280 × 720"])
        // Like the other pickers, the menu marks the camera in use.
        const cameraRow = item("cameraMenu")
        verify(findChild(cameraRow, "choice_1").showsCheckmark)
        verify(findChild(cameraRow, "choice_1").marked, "Front marked")
        verify(!findChild(cameraRow, "choice_0").marked, "Rear not marked")

        // Picking the camera in use selects it again all the same.
        pick("cameraMenu", 1)
        verify(harness.recorder.configuring)
        harness.drain()
        pick("cameraMenu", 0)
        harness.drain()
        compare(item("cameraMenu").value, "Rear")
    }

    // Tab walks the setup screen's controls; each one it lands on shows the focus ring, and a
    // control clicked with the mouse shows none.
    function test_tabShowsWhereTheKeyboardIs() {
        makeView()
        const seen = []
        for (let i = 0; i < 8; ++i) {
            keyClick(Qt.Key_Tab)
            const focused = view.Window.activeFocusItem
            verify(focused !== null, "something has the keyboard after " + (i + 1) + " tabs")
            const ring = findChild(focused, "focusRing")
            verify(ring !== null, (focused.objectName || focused) + " has a focus ring")
            verify(ring.visible, (focused.objectName || focused) + " shows its focus ring")
            if (seen.indexOf(focused) < 0)
                seen.push(focused)
        }
        verify(seen.length >= 4, "Tab moves on: " + seen.length + " controls")

        const microphone = item("microphoneSwitch")
        mouseClick(microphone)
        mouseClick(microphone)
        verify(microphone.activeFocus)
        verify(!findChild(microphone, "focusRing").visible, "no ring after a click")
    }

    // At a phone's size and in a desktop window, everything the setup screen offers is
    // inside the window without scrolling, the status line with "Recording saved." included; a
    // desktop window puts the preview beside the controls and makes it larger than a phone's.
    function test_everythingFitsTheWindow_data() {
        return [ { tag: "phone", width: 390, height: 844, wide: false },
                 { tag: "desktop", width: 1280, height: 800, wide: true } ]
    }

    function test_everythingFitsTheWindow(data) {
        makeView()
        view.width = data.width
        view.height = data.height
        startRecording()
        verify(harness.deliverFinish())
        tryVerify(() => item("setupScroll").visible, 2000)
        compare(item("message").text, "Recording saved.")
        const screen = item("setupScreen")
        compare(screen.wide, data.wide)
        waitForItemPolished(item("setupLayout"))
        for (const name of ["title", "optionsButton", "recordingsButton", "preview", "settingsCard", "recordButton",
                            "hint", "message", "privacySupportButton"]) {
            const part = item(name)
            const box = part.mapToItem(view, 0, 0, part.width, part.height)
            verify(box.y >= 0 && box.y + box.height <= data.height + 0.5,
                   name + " inside the window's height: " + box.y + " + " + box.height + " of " + data.height)
            verify(box.x >= 0 && box.x + box.width <= data.width + 0.5, name + " inside the window's width")
        }
        const preview = item("preview")
        if (data.wide) {
            const card = item("settingsCard")
            verify(preview.mapToItem(view, preview.width, 0).x <= card.mapToItem(view, 0, 0).x,
                   "side by side: preview to " + preview.mapToItem(view, preview.width, 0).x + ", card from " + card.mapToItem(view, 0, 0).x)
            verify(preview.width > 540, "larger than on a phone: " + preview.width)
        }
    }

    function test_microphoneSwitchIsBoundBothWays() {
        makeView()
        const toggle = item("microphoneSwitch")
        verify(!toggle.checked)
        mouseClick(toggle)
        verify(harness.recorder.sound)
        verify(toggle.checked)
        harness.recorder.sound = false
        verify(!toggle.checked, "follows the recorder after the user toggled it")
        harness.recorder.sound = true
        verify(toggle.checked)
    }

    function test_messageLineOnlyWithAMessage() {
        makeView()
        verify(!item("message").visible)
        const hintBottom = item("hint").y + item("hint").height
        const privacyTop = item("privacySupportButton").y
        compare(privacyTop - hintBottom, 16, "no space kept for an empty message")
        mouseClick(item("recordButton"))
        harness.drain()
        harness.deliverStart()
        harness.recorder.stopRecording(false)
        harness.drain()
        verify(harness.deliverFinish())
        tryVerify(() => findChild(view, "setupScreen") !== null)
        const message = item("message")
        verify(message.visible)
        compare(message.text, "Recording saved.")
    }

    // A recording made silently because the microphone was declined: after it, the status line
    // shows the outcome and, on a line of its own, the notice.
    function test_messageLineKeepsTheMicrophoneNotice() {
        makeView()
        harness.denyMicrophone()
        mouseClick(item("microphoneSwitch"))
        verify(harness.recorder.sound)
        mouseClick(item("recordButton"))
        compare(item("message").text, "Microphone access was declined. Recording silently.")
        harness.drain()
        verify(harness.deliverStart())
        harness.recorder.stopRecording(false)
        harness.drain()
        verify(harness.deliverFinish())
        const message = item("message")
        tryVerify(() => message.visible)
        compare(message.text, "Recording saved.\nMicrophone access was declined. Recording silently.")
        verify(message.lineCount >= 2, "two lines: " + message.lineCount)
        verify(!harness.recorder.sound, "the switch stays off")
    }

    // The camera menu's label for each position, on a card over the recorder state: the position
    // can be unspecified, which the real state never publishes after a selection.
    Component {
        id: cardComponent
        SettingsCard {
            width: 350
        }
    }

    function test_cameraLabelIsRearUnlessFront_data() {
        return [
            { tag: "unspecified", position: RecorderState.Unspecified, label: "Rear" },
            { tag: "back", position: RecorderState.Back, label: "Rear" },
            { tag: "front", position: RecorderState.Front, label: "Front" },
        ]
    }

    function test_cameraLabelIsRearUnlessFront(data) {
        makeView()
        const card = cardComponent.createObject(view, { recorder: harness.recorder })  // goes with the view
        compare(card.cameraLabel(data.position), data.label)
        // The menu's entry for that label picks the camera, and the menu follows the recorder.
        card.pickCamera(data.label === "Front" ? 1 : 0)
        harness.drain()
        compare(harness.recorder.position, data.label === "Front" ? RecorderState.Front : RecorderState.Back)
        compare(findChild(card, "cameraMenu").value, data.label)
    }
}
