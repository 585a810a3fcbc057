import QtQuick
import QtTest
import Velvane.Style
import Velvane.Recorder
import Velvane.App
import VelvaneTest

// The black recording screen: the grey dot, SAVING, the double tap that shows and hides Stop.
ScreenTestCase {
    id: testCase
    name: "RecordingScreen"

    // The Stop button, or null while it is hidden (it exists only while shown).
    function stopButton(screen) {
        return findChild(screen, "stopButton")
    }

    function stopShown(screen) {
        const stop = stopButton(screen)
        return stop !== null && stop.visible
    }

    function test_firstShownWithTheDotOnlyAndDoubleTapsToggleStop() {
        makeView()
        const screen = startRecording()
        compare(stopButton(screen), null, "Stop starts hidden")
        verify(findChild(screen, "recordingDot").visible)
        verify(!findChild(screen, "savingCaption").visible)

        mouseDoubleClickSequence(screen, 40, 200)
        verify(stopShown(screen))
        verify(stopButton(screen).enabled)
        mouseDoubleClickSequence(screen, 300, 600)
        verify(!stopShown(screen))
    }

    function test_singleTapsDoNothing() {
        makeView()
        const screen = startRecording()
        mouseClick(screen, 100, 100)
        wait(500)  // longer than a double-tap interval: the tap stays single
        mouseClick(screen, 100, 100)
        verify(!stopShown(screen))
        mouseDoubleClickSequence(screen, 100, 100)
        mouseClick(screen, 100, 300)
        verify(stopShown(screen), "a single tap elsewhere leaves Stop shown")
        compare(harness.recorder.phase, RecorderState.Recording)
    }

    function test_doubleTapOnTheIndicatorTogglesLikeAnywhereElse() {
        makeView()
        const screen = startRecording()
        const dot = findChild(screen, "recordingDot")
        mouseDoubleClickSequence(dot)
        verify(stopShown(screen), "on the dot")

        mouseClick(stopButton(screen))
        compare(harness.recorder.phase, RecorderState.Saving)
        const caption = findChild(screen, "savingCaption")
        verify(caption.visible)
        waitForItemPolished(findChild(screen, "statusIndicator"))
        mouseDoubleClickSequence(caption)
        verify(!stopShown(screen), "on SAVING")
    }

    // The keyboard way out: a first press shows Stop, a second one stops; Esc hides Stop, and
    // other keys do nothing.
    function test_keyboardShowsStopAndStops_data() {
        return [ { tag: "Space", key: Qt.Key_Space }, { tag: "Enter", key: Qt.Key_Return },
                 { tag: "keypad Enter", key: Qt.Key_Enter } ]
    }

    function test_keyboardShowsStopAndStops(data) {
        makeView()
        const screen = startRecording()
        verify(screen.activeFocus, "the recording screen has the keyboard")
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Tab)
        verify(!stopShown(screen), "other keys do nothing")
        keyClick(Qt.Key_Escape)
        verify(!stopShown(screen))
        compare(harness.recorder.phase, RecorderState.Recording)

        keyClick(data.key)
        verify(stopShown(screen), "the first press shows Stop")
        compare(harness.recorder.phase, RecorderState.Recording)
        keyClick(Qt.Key_Escape)
        verify(!stopShown(screen), "Esc hides it")
        compare(harness.recorder.phase, RecorderState.Recording)

        keyClick(data.key)
        keyClick(data.key)
        compare(harness.recorder.phase, RecorderState.Saving, "the second press stops")
        keyClick(data.key)
        compare(harness.recorder.phase, RecorderState.Saving)
        verify(harness.deliverFinish())
        compare(harness.recorder.phase, RecorderState.Ready)
    }

    function test_stopSwitchesToSavingAtOnce() {
        makeView()
        const screen = startRecording()
        const indicator = findChild(screen, "statusIndicator")
        compare(indicator.Accessible.name, "Recording")
        mouseDoubleClickSequence(screen)
        const stop = stopButton(screen)
        compare(stop.text, "Stop")
        verify(stop.width >= 132 && stop.height >= 44)

        mouseClick(stop)
        compare(harness.recorder.phase, RecorderState.Saving)
        verify(findChild(screen, "savingCaption").visible)
        verify(stop.visible, "Stop stays")
        verify(!stop.enabled, "but cannot be tapped again")
        compare(indicator.Accessible.name, "Saving recording")
        mouseClick(stop)
        compare(harness.recorder.phase, RecorderState.Saving)

        verify(harness.deliverFinish())
        compare(harness.recorder.phase, RecorderState.Ready)
        tryVerify(() => findChild(view, "recordingScreen") === null)
        tryVerify(() => item("setupScroll").visible, 2000, "the setup screen is back")
    }

    function test_indicatorSitsBottomRight() {
        makeView()
        const screen = startRecording()
        const indicator = findChild(screen, "statusIndicator")
        const dot = findChild(screen, "recordingDot")
        compare(dot.width, 8)
        compare(dot.height, 8)
        compare(dot.color, Qt.rgba(0.4, 0.4, 0.4, 1))
        compare(indicator.x + indicator.width, screen.width - 12)
        compare(indicator.y + indicator.height, screen.height - 6)
        compare(screen.color, Qt.rgba(0, 0, 0, 1))
        compare(screen.width, view.width)
        compare(screen.height, view.height)

        mouseDoubleClickSequence(screen)
        mouseClick(stopButton(screen))
        const caption = findChild(screen, "savingCaption")
        waitForItemPolished(indicator)
        compare(caption.text, "SAVING")
        verify(caption.font.bold)
        compare(indicator.x + indicator.width, screen.width - 12, "still right-aligned with SAVING")
        compare(dot.x - (caption.x + caption.width), 8)
    }

    function test_accessibilityActionIsNamedAfterWhatItDoes() {
        makeView()
        const screen = startRecording()
        const surface = findChild(screen, "recordingSurface")
        compare(harness.accessibleActionNames(surface), ["Show Stop"])
        verify(harness.doAccessibleAction(surface, "Hide Stop"))  // not offered now: nothing happens
        verify(!stopShown(screen))
        verify(harness.doAccessibleAction(surface, "Show Stop"))
        verify(stopShown(screen))
        compare(harness.accessibleActionNames(surface), ["Hide Stop"])
        verify(harness.doAccessibleAction(surface, "Hide Stop"))
        verify(!stopShown(screen))
        compare(harness.accessibleNames(view).indexOf("Stop"), -1, "a hidden Stop is not exposed")
    }

    function test_nextRecordingStartsWithStopHidden() {
        makeView()
        let screen = startRecording()
        mouseDoubleClickSequence(screen)
        verify(stopButton(screen).visible)
        mouseClick(stopButton(screen))
        verify(harness.deliverFinish())
        tryVerify(() => findChild(view, "recordingScreen") === null)
        compare(view.controlsVisible, false)

        harness.drain()
        screen = startRecording()
        verify(!stopShown(screen))
    }

    // Beside Stop: how long the recording has run, in the quiet colour, and, in parts, which part.
    function test_elapsedTimeAndPartShowBesideStopOnly() {
        makeView()
        harness.recordInParts(1)
        const screen = startRecording()
        compare(findChild(screen, "elapsedTime"), null, "the black screen shows no time")

        mouseDoubleClickSequence(screen)
        const elapsed = findChild(screen, "elapsedTime")
        verify(elapsed !== null && elapsed.visible)
        compare(elapsed.color, Theme.secondaryText)
        const stop = stopButton(screen)
        const besideStop = elapsed.mapToItem(screen, 0, 0)
        verify(besideStop.x >= stop.mapToItem(screen, 0, 0).x + stop.width, "to the right of Stop")

        // The clock counts from the moment the screen came on.
        screen.now = screen.startedAt + 65400
        compare(elapsed.text, "1:05")
        screen.now = screen.startedAt + 3723000
        compare(elapsed.text, "1:02:03")
        const part = findChild(screen, "partNumber")
        compare(part.text, "Part 1")
        compare(findChild(screen, "elapsedInfo").Accessible.name, "Recording for 1:02:03, part 1")

        verify(harness.deliverPart())
        compare(part.text, "Part 2", "the next part")

        mouseDoubleClickSequence(screen)
        tryVerify(() => findChild(screen, "elapsedTime") === null, 1000, "hidden again with Stop")
    }

    function test_singleMovieShowsNoPartAndTheClockStandsStillWhileSaving() {
        makeView()
        const screen = startRecording()
        mouseDoubleClickSequence(screen)
        verify(!findChild(screen, "partNumber").visible, "one movie has no parts")
        compare(findChild(screen, "elapsedInfo").Accessible.name, "Recording for " + findChild(screen, "elapsedTime").text)
        mouseClick(stopButton(screen))
        verify(!findChild(screen, "elapsedClock").running, "no ticking while the file is finished")
    }
}
