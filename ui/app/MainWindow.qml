import QtQuick
import QtQuick.Controls.Basic
import Velvane.Style
import Velvane.App
import Velvane.Library
import Velvane.Privacy

// The application's one window: dark, phone-shaped to begin with and freely resizable, showing the
// main screen. While the recording screen shows, the window goes full screen (nothing but black),
// and returns to how it was afterwards.
ApplicationWindow {
    id: window

    required property var recorder
    // The sheets' root pages: the recordings list and the privacy-and-support page.
    property Component libraryPage: Component { RecordingsList {} }
    property Component privacySupportPage: Component { PrivacySupport {} }
    // The window's state before it went full screen for a recording.
    property int visibilityBeforeRecording: Window.Windowed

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

        onStatusBarHiddenChanged: {
            if (statusBarHidden) {
                window.visibilityBeforeRecording = window.visibility
                window.showFullScreen()
            } else if (window.visibility === Window.FullScreen) {
                if (window.visibilityBeforeRecording === Window.Maximized)
                    window.showMaximized()
                else if (window.visibilityBeforeRecording !== Window.FullScreen)
                    window.showNormal()
            }
        }
    }
}
