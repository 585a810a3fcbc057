import QtQuick
import QtTest
import Velvane.Recorder
import Velvane.App
import VelvaneTest

// The window in a desktop session with a window manager (see window_session): the launch, full
// screen while recording, minimising and restoring through the manager. The recorder state runs
// on the simulated platform; the test drives its queues and the movie output's events.
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    property var harness: null
    property var app: null
    property var view: null

    // Every change of the scene phase the main screen reports, from the moment the window exists.
    property var sceneLog: []

    function watchScene(window) {
        const screen = findChild(window.contentItem, "mainScreen")
        sceneLog = []
        screen.scene.phaseChanged.connect(() => sceneLog.push(screen.scene.phase))
    }

    Component { id: harnessComponent; SimHarness {} }
    Component { id: appComponent; MainWindow { Component.onCompleted: testCase.watchScene(this) } }
    WindowTools { id: tools }

    // The application's window as it starts: shown and focused by the window manager, prepared once.
    function launch() {
        harness = harnessComponent.createObject(testCase)
        app = appComponent.createObject(null, { recorder: harness.recorder })
        view = findChild(app.contentItem, "mainScreen")
        verify(view !== null)
        tryVerify(() => app.active, 10000, "the window manager shows and focuses the window")
        tryVerify(() => harness.recorder.configuring, 5000, "prepare() ran when the screen showed")
        harness.drain()
        verify(harness.recorder.previewReady)
        return app
    }

    function cleanup() {
        if (app)
            app.destroy()
        if (harness)
            harness.destroy()
        app = null
        view = null
        harness = null
        wait(0)
    }

    function item(name) {
        const found = findChild(view, name)
        verify(found !== null, "found " + name)
        return found
    }

    function startRecording() {
        mouseClick(item("recordButton"))
        harness.drain()
        verify(harness.deliverStart(), "a recording was pending")
        compare(harness.recorder.phase, RecorderState.Recording)
    }

    function minimize() {
        verify(tools.minimize(app))
        tryCompare(app, "visibility", Window.Minimized, 10000)
    }

    function restore() {
        verify(tools.restore(app))
        tryVerify(() => app.visibility !== Window.Minimized && app.visibility !== Window.Hidden, 10000, "restored")
        tryVerify(() => app.active, 10000, "focused again")
    }

    function fullScreenByManager() {
        return tools.managerStates(app).indexOf("_NET_WM_STATE_FULLSCREEN") >= 0
    }

    // The window coming up (hidden before shown, shown before focused) is not a change of the
    // scene: no stop(suspend: true), and no prepare() beyond the first.
    function test_launchStopsNothingAndPreparesOnce() {
        launch()
        wait(300)  // late window events of the launch, if any
        compare(sceneLog.length, 0, "scene changes reported at launch: " + sceneLog)
        compare(harness.cameraStatusReads, 1, "one prepare()")
        compare(harness.sessionStops, 0, "the session never stopped")
        verify(harness.sessionRunning)
        compare(view.scene.phase, ScenePhase.Active)
    }

    // Recording, minimised (the recording stops and is saved), restored after the finish: the
    // window comes back as it was before the recording, not full screen, and the next recording
    // returns to that state too.
    function test_fullScreenLeftAfterARecordingEndedInTheBackground_data() {
        return [
            { tag: "windowed", maximise: false, expected: Window.Windowed },
            { tag: "maximised", maximise: true, expected: Window.Maximized },
        ]
    }

    function test_fullScreenLeftAfterARecordingEndedInTheBackground(data) {
        launch()
        if (data.maximise) {
            app.showMaximized()
            tryCompare(app, "visibility", Window.Maximized, 10000)
        }
        startRecording()
        tryCompare(app, "visibility", Window.FullScreen, 10000)

        minimize()
        compare(harness.recorder.phase, RecorderState.Saving, "the background stopped the recording")
        harness.drain()
        verify(harness.deliverFinish())
        compare(harness.recorder.phase, RecorderState.Ready)

        restore()
        tryCompare(app, "visibility", data.expected, 10000)
        tryVerify(() => !fullScreenByManager(), 10000, "the window manager agrees")
        harness.drain()  // the preview started again

        startRecording()
        tryCompare(app, "visibility", Window.FullScreen, 10000)
        harness.recorder.stopRecording(false)
        harness.drain()
        verify(harness.deliverFinish())
        tryCompare(app, "visibility", data.expected, 10000)
        tryVerify(() => !fullScreenByManager(), 10000, "the window manager agrees")
    }

    // A recording that fails right after it started (here: its finish comes at once with an error)
    // never takes the window to full screen.
    function test_aRecordingFailingAtStartDoesNotFlashFullScreen() {
        launch()
        const seen = []
        const note = () => seen.push(app.visibility)
        app.visibilityChanged.connect(note)
        startRecording()
        // It ends a moment after it started, as one does whose disk is full.
        tryVerify(() => findChild(view, "recordingScreen") !== null)
        wait(200)
        verify(harness.deliverFinish("There is not enough space to save the recording."))
        compare(harness.recorder.phase, RecorderState.Ready)
        wait(app.fullScreenDelay + 400)
        app.visibilityChanged.disconnect(note)
        compare(seen.indexOf(Window.FullScreen), -1, "visibilities seen: " + seen)
        compare(app.visibility, Window.Windowed)
    }

    // Minimised while recording, restored while the file is still being saved: once the finish has
    // come, the preview runs again (the session had been suspended), and stays running after the
    // next recording.
    function test_previewLiveAgainAfterReturningWhileSaving() {
        launch()
        startRecording()
        minimize()
        compare(harness.recorder.phase, RecorderState.Saving)
        harness.drain()
        restore()
        const reads = harness.cameraStatusReads
        compare(harness.recorder.phase, RecorderState.Saving, "still saving")

        verify(harness.deliverFinish())
        compare(harness.recorder.phase, RecorderState.Ready)
        verify(!harness.sessionRunning, "the finish suspended the session")
        tryCompare(harness, "cameraStatusReads", reads + 1, 5000, "prepared once the finish came")
        harness.drain()
        verify(harness.sessionRunning, "the preview runs again")
        verify(harness.recorder.previewReady)

        startRecording()
        harness.recorder.stopRecording(false)
        harness.drain()
        verify(harness.deliverFinish())
        verify(harness.sessionRunning, "and keeps running after the next recording")
    }
}
