import QtQuick
import QtTest
import Velvane.Recorder
import Velvane.App
import VelvaneTest

// The application's window under a real Wayland compositor (sway, headless): the real preview of the
// virtual camera as the compositor shows it, a recording from Record to saved, a clip playing, and
// what Qt reports when the compositor takes the window out of sight. Pictures are the compositor's
// own screenshots (grim), not the scene graph's.
TestCase {
    id: testCase
    name: "WaylandWindow"
    when: windowShown

    property var harness: null
    property var app: null
    property var view: null

    Component { id: harnessComponent; LiveHarness {} }
    Component { id: appComponent; MainWindow {} }
    CompositorTools { id: compositor }

    function initTestCase() {
        verify(compositor.available(), "runs inside sway_session.sh")
        verify(Qt.platform.pluginName === "wayland", "on Qt's Wayland platform, not " + Qt.platform.pluginName)
        // The test runner's own window goes out of the way (it has the focus now): the application's
        // window then fills the output from its top left corner, where the screenshots see it.
        verify(compositor.swaymsg(["move", "scratchpad"]) !== "", "the runner's window moved aside")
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

    function launch() {
        harness = harnessComponent.createObject(testCase)
        app = appComponent.createObject(null, { recorder: harness.recorder })
        harness.watch(app)
        view = findChild(app.contentItem, "mainScreen")
        tryVerify(() => app.visible && compositor.windowReport(app).exposed, 20000, "the window is up and exposed")
        tryVerify(() => item("recordButton").enabled, 30000, "the preview is ready")
        tryVerify(() => item("cameraPreview").pictureShown, 20000, "a camera picture reached the preview")
    }

    // The compositor's picture of the window: the window fills the headless output from its corner.
    function shot(name) {
        wait(150)  // one more frame of the compositor after the last change
        const path = compositor.screenshot(name)
        verify(path !== "", "grim took " + name)
        return path
    }

    function hue(c) { return c.hslHue < 0 ? -1 : c.hslHue * 360 }

    // The virtual camera's picture turned upright: a grey ramp in its left third, and beside it
    // seven bands from top to bottom: light grey, yellow, cyan, green, magenta, red, blue.
    function checkCameraPattern(path) {
        const preview = item("cameraPreview")
        const box = preview.mapToItem(null, 0, 0, preview.width, preview.height)
        const pictureWidth = box.height * 9 / 16  // 1080 × 1920 once turned, fitted by height
        const left = box.x + (box.width - pictureWidth) / 2
        // Three columns in the bands, clear of what the camera draws over them: its frame time near
        // the right edge in the top two bands (from 0.92 on), and the marker that runs down the
        // column at two thirds (0.62 to 0.72). One column may still be covered.
        const columns = [0.42, 0.52, 0.84].map(f => Math.round(left + pictureWidth * f))
        const bands = [
            { name: "light grey", test: c => c.hslSaturation < 0.15 && c.hslLightness > 0.6 },
            { name: "yellow", test: c => Math.abs(hue(c) - 60) < 20 && c.hslSaturation > 0.4 },
            { name: "cyan", test: c => Math.abs(hue(c) - 180) < 20 && c.hslSaturation > 0.4 },
            { name: "green", test: c => Math.abs(hue(c) - 120) < 20 && c.hslSaturation > 0.4 },
            { name: "magenta", test: c => Math.abs(hue(c) - 300) < 20 && c.hslSaturation > 0.4 },
            { name: "red", test: c => (hue(c) < 15 || hue(c) > 345) && c.hslSaturation > 0.4 },
            { name: "blue", test: c => Math.abs(hue(c) - 240) < 20 && c.hslSaturation > 0.4 },
        ]
        for (let i = 0; i < bands.length; ++i) {
            const y = Math.round(box.y + box.height * (i + 0.5) / bands.length)
            const colours = columns.map(x => compositor.pixel(path, x, y))
            verify(colours.filter(c => bands[i].test(c)).length >= 2,
                   bands[i].name + " at " + columns + " × " + y + ": " + colours)
        }
        // Bars beside the picture, nothing cropped: black left and right of it inside the box.
        const outside = compositor.pixel(path, Math.round(box.x + (left - box.x) / 2), Math.round(box.y + box.height / 2))
        verify(outside.hslLightness < 0.1, "black beside the picture: " + outside)
    }

    function test_1_previewShowsTheCameraAndARecordingIsSaved() {
        launch()
        checkCameraPattern(shot("wayland-setup"))

        const before = harness.recorder.clips.length
        mouseClick(item("recordButton"))
        tryCompare(harness.recorder, "phase", RecorderState.Recording, 20000)
        const screen = findChild(view, "recordingSurface")
        verify(screen !== null, "the recording screen is shown")
        const black = shot("wayland-recording")
        for (const point of [[195, 422], [20, 20], [370, 20], [20, 820], [195, 700]]) {
            const c = compositor.pixel(black, point[0], point[1])
            verify(c.hslLightness < 0.05, "black at " + point + ": " + c)
        }
        wait(1500)
        mouseDoubleClickSequence(screen, 195, 500)
        const stop = findChild(view, "stopButton")
        tryVerify(() => stop.visible && stop.opacity > 0.9, 5000, "Stop shown after a double tap")
        mouseClick(stop)
        tryCompare(harness.recorder, "phase", RecorderState.Ready, 30000)
        compare(harness.recorder.message, "Recording saved.")
        compare(harness.recorder.clips.length, before + 1)
    }

    function test_2_theClipViewPlaysItsPicture() {
        launch()
        mouseClick(item("recordButton"))
        tryCompare(harness.recorder, "phase", RecorderState.Recording, 20000)
        wait(2500)
        harness.recorder.stopRecording(false)
        tryCompare(harness.recorder, "phase", RecorderState.Ready, 30000)

        mouseClick(item("recordingsButton"))
        const sheet = item("librarySheet")
        tryVerify(() => sheet.opened, 10000, "the recordings sheet is open")
        const list = findChild(sheet, "clipList")
        tryVerify(() => list.count > 0 && list.itemAtIndex(0) !== null, 10000, "the clip is listed")
        mouseClick(list.itemAtIndex(0))
        let player = null
        tryVerify(() => { player = findChild(sheet, "player"); return player !== null && player.duration > 0 }, 20000, "the clip is loaded")
        verify(player.hasPicture, "the picture goes into the window")
        const area = player.mapToItem(null, 0, 0, player.width, player.height)
        findChild(sheet, "playButton").clicked()  // the view may still be sliding in
        tryVerify(() => player.playing, 5000, "playing (failed: " + player.failed + ")")
        const first = shot("wayland-clip-view")
        wait(600)
        const second = shot("wayland-clip-view-later")
        const changed = compositor.differingPixels(first, second, area.x, area.y, area.width, area.height)
        verify(changed > 20, "the picture changes while it plays (" + changed + " pixels)")
        // And it is a picture, not black: the camera's bands are in it.
        const c = compositor.pixel(second, Math.round(area.x + area.width / 2), Math.round(area.y + area.height * 0.35))
        verify(c.hslLightness > 0.1, "a picture in the player: " + c)
    }

    // Frames Qt put on screen in a while: under Wayland it draws the next one only after the
    // compositor's frame callback for the last.
    function framesIn(milliseconds) {
        const before = swaps
        wait(milliseconds)
        return swaps - before
    }
    property int swaps: 0
    Connections {
        target: testCase.app
        function onFrameSwapped() { testCase.swaps += 1 }
    }

    // Pictures the session handed to the live preview's picture item: about 30 a second while the
    // window is seen; once Qt says it is unexposed, at most the one or two already on their way.
    readonly property int picturesWhileLeaving: 2
    property int sinkFrames: 0
    function countSinkFrames() {
        const picture = item("videoSurface")
        verify(picture !== null, "the preview's picture item")
        picture.pictureReceived.connect(() => { testCase.sinkFrames += 1 })
    }

    // Qt reports the window unexposed once the compositor's frame callbacks have stayed away for a
    // while (about 100 ms, longer on a loaded machine): what happens while away is counted from then.
    function reportAway(label) {
        tryVerify(() => !compositor.windowReport(app).exposed, 5000, label + ": Qt says unexposed")
        return report(label)
    }

    function report(label) {
        const sinkBefore = sinkFrames
        const frames = framesIn(1000)
        const delivered = sinkFrames - sinkBefore
        const r = compositor.windowReport(app)
        console.log("leaving: " + label + ": exposed " + r.exposed + ", visibility " + r.visibility + ", active " + r.active
                    + ", application state " + r.applicationState + ", window states " + r.windowState
                    + ", frames in 1 s " + frames + ", pictures to the preview in 1 s " + delivered
                    + ", recorder phase " + harness.recorder.phase)
        return { exposed: r.exposed, visibility: r.visibility, active: r.active, state: r.applicationState, frames: frames,
                 delivered: delivered }
    }

    // What the compositor does to the window, and what Velvane makes of it. Under sway, a window
    // out of sight (another workspace, the scratchpad, covered) stops getting frame callbacks: Qt
    // then reports it unexposed and the application inactive, and never minimised or hidden; a
    // request to minimise is ignored. None of that tells a hidden window from a screen switched off
    // (frame callbacks stop for both on a real display), so none of it is the background: the
    // setup screen's picture comes back each time, and a recording goes on until Stop. While the
    // window is unexposed no pictures are prepared for the preview; they come back with it.
    function test_3_leavingTheWindow() {
        launch()
        countSinkFrames()
        const shown = report("shown, live preview")
        verify(shown.exposed && shown.frames >= 10, "drawing the live picture")
        verify(shown.delivered >= 10, "pictures for the preview while it is seen")

        const cases = [
            { label: "another workspace shown", away: [["workspace", "2"]], back: [["workspace", "1"]] },
            { label: "moved to another workspace", away: [[velvane, "move", "container", "to", "workspace", "3"]],
              back: [[velvane, "move", "container", "to", "workspace", "1"], ["workspace", "1"]] },
            { label: "hidden in the scratchpad", away: [[velvane, "move", "scratchpad"]],
              back: [[velvane, "scratchpad", "show"], [velvane, "floating", "disable"]] },
        ]
        const run = commands => commands.forEach(c => verify(compositor.swaymsg(c) !== "", c.join(" ")))
        for (const c of cases) {
            run(c.away)
            const away = reportAway(c.label)
            verify(!away.exposed && away.frames <= 3, c.label + ": frames stop, Qt says unexposed")
            verify(away.delivered <= picturesWhileLeaving, c.label + ": no pictures prepared for an unseen preview (" + away.delivered + ")")
            verify(away.visibility !== Window.Minimized && away.visibility !== Window.Hidden, c.label + ": never minimised or hidden")
            compare(harness.recorder.phase, RecorderState.Ready)
            run(c.back)
            const back = report("back from " + c.label)
            verify(back.exposed && back.frames >= 10, c.label + ": the live picture is drawn again")
            verify(back.delivered >= 10, c.label + ": pictures for the preview again (" + back.delivered + ")")
        }

        const cover = coverComponent.createObject(null)
        const covered = reportAway("covered by a full-screen window")
        verify(!covered.exposed, "covered: unexposed")
        verify(covered.delivered <= picturesWhileLeaving, "covered: no pictures prepared (" + covered.delivered + ")")
        cover.destroy()
        verify(report("back from covered").frames >= 10, "uncovered: drawn again")

        app.showMinimized()
        const minimised = report("minimised by the application")
        verify(minimised.exposed && minimised.frames >= 10, "sway keeps a window that asks to be minimised")
        app.showNormal()

        mouseClick(item("recordButton"))
        tryCompare(harness.recorder, "phase", RecorderState.Recording, 20000)
        report("recording")
        for (const c of cases) {
            run(c.away)
            report("recording, " + c.label)
            compare(harness.recorder.phase, RecorderState.Recording, c.label + ": the recording goes on")
            run(c.back)
        }
        const before = harness.recorder.clips.length
        harness.recorder.stopRecording(false)
        tryCompare(harness.recorder, "phase", RecorderState.Ready, 30000)
        compare(harness.recorder.message, "Recording saved.")
        compare(harness.recorder.clips.length, before + 1)
    }

    readonly property string velvane: "[title=\"^Velvane$\"]"

    Component {
        id: coverComponent
        Window { visible: true; visibility: Window.FullScreen; color: "white"; title: "cover" }
    }
}
