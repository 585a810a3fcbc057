import QtQuick
import QtQuick.Controls.Basic
import Velvane.Style
import Velvane.Recorder
import Velvane.App

// The main screen: black behind everything, the scrolling setup screen, the recording screen over
// it while a recording runs, the "Recording issue" alert and the two sheets. It drives the setup
// flow: prepare() when first shown, when the application becomes active with no sheet open, and
// whenever a sheet is dismissed; stop(suspend: true) when the application goes to the background.
Item {
    id: view

    required property var recorder
    property bool showLibrary: false
    property bool showPrivacySupport: false
    property bool controlsVisible: false

    // The sheets' root pages (see Sheet.qml for what they receive). Without one a sheet shows only
    // its bar with Done.
    property Component libraryPage: null
    property Component privacySupportPage: null

    // The recording screen covers everything exactly while recording or saving.
    readonly property bool captureVisible: recorder.phase === RecorderState.Recording
                                           || recorder.phase === RecorderState.Saving
    // The window hides the status bar (goes full screen) while this is true.
    readonly property bool statusBarHidden: captureVisible

    // The scene phase, from the application's state and the window's visibility. Tests set the
    // inputs directly.
    property alias scene: scenePhase

    ScenePhase {
        id: scenePhase
        applicationState: Qt.application.state
        windowVisibility: view.Window.window ? view.Window.window.visibility : Window.Windowed
        onPhaseChanged: view.scenePhaseChanged(phase)
    }

    // Reacts to changes of the scene phase only, never to the value first seen.
    function scenePhaseChanged(phase) {
        if (phase === ScenePhase.Background) {
            recorder.stopRecording(true)
        } else if (phase === ScenePhase.Active) {
            if (!showLibrary && !showPrivacySupport)
                Qt.callLater(recorder.prepareAsync)
        }
    }

    // The appearance task: prepare once the screen is up.
    Component.onCompleted: Qt.callLater(recorder.prepareAsync)

    onCaptureVisibleChanged: {
        // The next recording starts with Stop hidden.
        if (!captureVisible)
            controlsVisible = false
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // The setup screen. While the recording screen covers it, it is taken down altogether: Qt's
    // accessibility lists every accessible item of a hidden or ignored subtree, so only removing it
    // keeps its controls away from assistive technology. It keeps no state, so nothing is lost; its
    // preview is attached to the session again when it returns.
    Loader {
        id: setupLayer
        objectName: "setupLayer"
        anchors.fill: parent
        active: !view.captureVisible
        sourceComponent: ScrollView {
            id: setupScroll
            objectName: "setupScroll"
            contentWidth: availableWidth
            // Disabled (no control reacts) outside ready.
            enabled: view.recorder.phase === RecorderState.Ready
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            SetupScreen {
                objectName: "setupScreen"
                width: setupScroll.availableWidth
                recorder: view.recorder
                onLibraryRequested: view.showLibrary = true
                onPrivacySupportRequested: view.showPrivacySupport = true
            }
        }
    }

    Loader {
        id: recordingScreen
        objectName: "recordingScreenSlot"
        anchors.fill: parent
        active: view.captureVisible
        sourceComponent: RecordingScreen {
            objectName: "recordingScreen"
            recorder: view.recorder
            controlsVisible: view.controlsVisible
            onToggleControls: view.controlsVisible = !view.controlsVisible
        }
    }

    RecordingIssueAlert {
        recorder: view.recorder
    }

    Sheet {
        id: librarySheet
        objectName: "librarySheet"
        title: qsTr("Recordings")
        recorder: view.recorder
        rootPage: view.libraryPage
        presented: view.showLibrary
        onDismissed: {
            view.showLibrary = false
            Qt.callLater(view.recorder.prepareAsync)
        }
    }

    Sheet {
        id: privacySupportSheet
        objectName: "privacySupportSheet"
        title: qsTr("Privacy & Support")
        recorder: view.recorder
        rootPage: view.privacySupportPage
        presented: view.showPrivacySupport
        onDismissed: {
            view.showPrivacySupport = false
            Qt.callLater(view.recorder.prepareAsync)
        }
    }
}
