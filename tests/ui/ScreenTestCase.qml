import QtQuick
import QtTest
import Velvane.Style
import Velvane.Recorder
import Velvane.App
import VelvaneTest

// A test case that builds the main screen on a recorder state over the simulated platform.
// makeView() makes a fresh world per test; cleanup() takes the screen down before its recorder.
TestCase {
    id: testCase

    property var harness: null
    property var view: null

    width: 390
    height: 844
    visible: true
    when: windowShown

    Component { id: harnessComponent; SimHarness {} }
    Component { id: viewComponent; MainScreen { width: 390; height: 844 } }

    // `configure(harness)` runs before the screen exists, for example to set the camera's modes.
    // With `ready`, waits for the appearance task's prepare() and drains the engine to a live preview.
    function makeHarness() {
        harness = harnessComponent.createObject(testCase)
        return harness
    }

    function makeView(configure, ready) {
        makeHarness()
        if (configure)
            configure(harness)
        view = viewComponent.createObject(testCase, { recorder: harness.recorder })
        verify(view !== null, "the main screen was made")
        if (ready === undefined || ready) {
            tryVerify(() => harness.recorder.configuring, 2000, "prepare() ran when the screen showed")
            harness.drain()
            verify(harness.recorder.previewReady, "the preview runs")
        }
        return view
    }

    function item(name) {
        const found = findChild(view, name)
        verify(found !== null, "found " + name)
        return found
    }

    // Record, and let the movie output confirm the start: the recording screen shows.
    function startRecording() {
        mouseClick(item("recordButton"))
        harness.drain()
        verify(harness.deliverStart(), "a recording was pending")
        compare(harness.recorder.phase, RecorderState.Recording)
        tryVerify(() => findChild(view, "recordingScreen") !== null)
        return findChild(view, "recordingScreen")
    }

    function cleanup() {
        if (view)
            view.destroy()
        if (harness)
            harness.destroy()
        view = null
        harness = null
        wait(0)  // both are gone before the next test builds its own
    }
}
