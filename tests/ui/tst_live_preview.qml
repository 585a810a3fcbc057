import QtQuick
import QtTest
import Velvane.Recorder
import Velvane.App
import VelvaneTest

// The real live preview (GStreamer, the virtual camera, OpenGL in a real window) through many
// suspensions in a row: a sheet opened in the moments after Record becomes enabled and closed
// again, the window minimised and restored. Each time the capture session stops and starts while the preview's
// OpenGL branch is attached; the picture must come back every time, and the process must live.
TestCase {
    id: testCase
    name: "LivePreview"
    when: windowShown

    property var harness: null
    property var app: null
    property var view: null

    Component { id: harnessComponent; LiveHarness {} }
    Component { id: appComponent; MainWindow {} }
    WindowTools { id: tools }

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

    function test_sheetsAndMinimisingWithThePreviewRunning() {
        harness = harnessComponent.createObject(testCase)
        app = appComponent.createObject(null, { recorder: harness.recorder })
        harness.watch(app)
        view = findChild(app.contentItem, "mainScreen")
        const record = item("recordButton")
        const sheets = [
            { button: item("recordingsButton"), sheet: item("librarySheet") },
            { button: item("privacySupportButton"), sheet: item("privacySupportSheet") },
        ]
        // The moment after Record is enabled again at which the next suspension comes: the
        // preview's branch is still being attached and its OpenGL stages set up for a while after.
        const delays = [0, 40, 80, 130, 180, 240, 300, 380, 460, 560]
        const rounds = 30
        for (let round = 0; round < rounds; ++round) {
            const kind = round % 3
            const delay = delays[round % delays.length]
            tryVerify(() => record.enabled, 30000, "Record enabled again, round " + round)
            if (delay > 0)
                wait(delay)
            if (kind < 2) {
                const target = sheets[kind]
                target.button.clicked()
                tryVerify(() => target.sheet.opened, 10000, "sheet open, round " + round)
                mouseClick(findChild(target.sheet, "sheetDoneButton"))
                tryVerify(() => !target.sheet.visible, 10000, "sheet closed, round " + round)
            } else {
                verify(tools.minimize(app))
                tryCompare(app, "visibility", Window.Minimized, 10000)
                verify(tools.restore(app))
                tryVerify(() => app.visibility !== Window.Minimized, 10000, "restored, round " + round)
            }
        }
        tryVerify(() => record.enabled && harness.recorder.previewReady, 30000, "the preview runs at the end")
        compare(harness.recorder.message, "", "no error on the status line")
        verify(findChild(view, "videoSurface") !== null, "the live video item is shown")
        tryVerify(() => findChild(view, "cameraPreview").pictureShown, 10000, "a camera picture reached the item")
    }
}
