import QtQuick
import QtQuick.Controls.Basic
import Velvane.Style
import Velvane.App
import Velvane.Library
import Velvane.Privacy
import Velvane.Recorder

// The application's one window: dark, phone-shaped to begin with and freely resizable, showing the
// main screen. While the recording screen shows, the window goes full screen (nothing but black),
// and returns to how it was afterwards, also when the recording ended while it was minimised.
ApplicationWindow {
    id: window

    required property RecorderState recorder
    // The user's options (Options); without them the options sheet has nothing to change.
    property var options: null
    // The sheets' root pages: the recordings list, the privacy-and-support page and the options.
    property Component libraryPage: Component { RecordingsList {} }
    property Component privacySupportPage: Component { PrivacySupport {} }
    property Component optionsPage: Component { OptionsPage { options: window.options } }
    // The window's state before it went full screen for a recording, and whether it went full
    // screen itself and still owes that return (a window the user had made full screen stays so).
    property int visibilityBeforeRecording: Window.Windowed
    property bool fullScreenForRecording: false
    // How long a recording must have run before the window goes full screen: one that fails at
    // once (no space left, an encoder that refuses the mode) ends before, and the window stays as
    // it was instead of flashing full screen and back. The recording screen itself shows at once.
    property int fullScreenDelay: 600

    function enterRecordingFullScreen() {
        if (fullScreenForRecording || visibility === Window.FullScreen || visibility === Window.Minimized
                || visibility === Window.Hidden)
            return
        visibilityBeforeRecording = visibility
        fullScreenForRecording = true
        showFullScreen()
    }

    // A minimised window leaves full screen when it is shown again: restoring it must not bring
    // back the full screen of a recording that has ended meanwhile.
    function leaveRecordingFullScreen() {
        if (!fullScreenForRecording || visibility === Window.Minimized || visibility === Window.Hidden)
            return
        fullScreenForRecording = false
        if (visibility !== Window.FullScreen)
            return  // the user or the shell has left it already
        if (visibilityBeforeRecording === Window.Maximized)
            showMaximized()
        else
            showNormal()
    }

    onVisibilityChanged: {
        if (!mainScreen.statusBarHidden)
            leaveRecordingFullScreen()
    }

    Timer {
        id: fullScreenTimer
        interval: window.fullScreenDelay
        onTriggered: {
            // Not for a recording already being stopped.
            if (mainScreen.statusBarHidden && mainScreen.recordingUnderWay)
                window.enterRecordingFullScreen()
        }
    }

    objectName: "velvaneWindow"
    width: 390
    height: 844
    minimumWidth: 320
    minimumHeight: 480
    visible: true
    title: qsTr("Velvane")
    color: Theme.background
    font.pixelSize: Theme.bodySize

    palette {
        window: Theme.background
        windowText: Theme.primaryText
        base: Theme.groupedBackground
        alternateBase: Theme.sheetBackground
        text: Theme.primaryText
        button: Theme.groupedBackground
        buttonText: Theme.primaryText
        brightText: Theme.primaryText
        highlight: Theme.accent
        highlightedText: Theme.primaryText
        placeholderText: Theme.tertiaryText
        toolTipBase: Theme.groupedBackground
        toolTipText: Theme.primaryText
        light: Theme.raisedLight
        midlight: Theme.groupedBackground
        mid: Theme.raisedMid
        dark: Theme.sheetBackground
        shadow: Theme.background
        link: Theme.accent
    }

    MainScreen {
        id: mainScreen
        objectName: "mainScreen"
        anchors.fill: parent
        recorder: window.recorder
        libraryPage: window.libraryPage
        privacySupportPage: window.privacySupportPage
        optionsPage: window.optionsPage

        onStatusBarHiddenChanged: {
            if (statusBarHidden) {
                fullScreenTimer.restart()
            } else {
                fullScreenTimer.stop()
                window.leaveRecordingFullScreen()
            }
        }
    }
}
