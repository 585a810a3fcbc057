import QtQuick
import QtQuick.Controls.Basic
import Velvane.Style
import Velvane.Recorder
import Velvane.App

// The main screen: black behind everything, the scrolling setup screen, the recording screen over
// it while a recording runs, the "Recording issue" alert and the two sheets. It tells the recorder
// state's lifecycle when it appears, when the scene phase changes and when a sheet is shown or
// dismissed; the lifecycle decides when the camera is prepared and when it rests.
Item {
    id: view

    required property RecorderState recorder
    property bool showLibrary: false
    property bool showPrivacySupport: false
    property bool showOptions: false
    property bool controlsVisible: false

    // The sheets' root pages (see Sheet.qml for what they receive). Without one a sheet shows only
    // its bar with Done.
    property Component libraryPage: null
    property Component privacySupportPage: null
    property Component optionsPage: null
    // Whether a sheet covers the setup screen.
    readonly property bool sheetShown: showLibrary || showPrivacySupport || showOptions

    // The recording screen covers everything exactly while recording or saving.
    readonly property bool captureVisible: recorder.phase === RecorderState.Recording
                                           || recorder.phase === RecorderState.Saving
    // The window hides the status bar (goes full screen) while this is true.
    readonly property bool statusBarHidden: captureVisible
    // Recording, and not yet asked to stop.
    readonly property bool recordingUnderWay: recorder.phase === RecorderState.Recording

    // The scene phase, from the application's state and the window's visibility (hidden until the
    // screen is in a window). Tests set the inputs directly.
    property alias scene: scenePhase

    // When the camera rests and is prepared again: the recorder state's lifecycle decides, from
    // what this screen reports (the scene phase's changes, the sheets).
    readonly property QtObject lifecycle: recorder.lifecycle

    Binding {
        target: view.lifecycle
        property: "sheetShown"
        value: view.sheetShown
    }

    ScenePhase {
        id: scenePhase
        applicationState: Qt.application.state
        window: view.Window.window
        // Changes only, never the value first seen (the window coming up).
        onPhaseChanged: view.lifecycle.sceneChanged(phase === ScenePhase.Background)
    }

    Component.onCompleted: lifecycle.appeared()

    onCaptureVisibleChanged: {
        // The next recording starts with Stop hidden.
        if (!captureVisible)
            controlsVisible = false
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // The setup screen. It stays alive under the recording screen, live preview and all, so that
    // the picture is there the moment a recording ends; while covered it is not drawn, and
    // assistive technology finds an empty layer in its place.
    ScreenLayer {
        id: setupLayer
        objectName: "setupLayer"
        anchors.fill: parent
        concealed: view.captureVisible
        visible: !concealed
        Accessible.role: Accessible.Pane

        ScrollView {
            id: setupScroll
            objectName: "setupScroll"
            anchors.fill: parent
            contentWidth: availableWidth
            // Disabled (no control reacts) outside ready.
            enabled: view.recorder.phase === RecorderState.Ready
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            SetupScreen {
                objectName: "setupScreen"
                width: setupScroll.availableWidth
                availableHeight: setupScroll.availableHeight
                recorder: view.recorder
                previewShown: !view.captureVisible && !view.sheetShown
                onLibraryRequested: view.showLibrary = true
                onPrivacySupportRequested: view.showPrivacySupport = true
                onOptionsRequested: view.showOptions = true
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
            view.lifecycle.sheetDismissed()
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
            view.lifecycle.sheetDismissed()
        }
    }

    Sheet {
        id: optionsSheet
        objectName: "optionsSheet"
        title: qsTr("Options")
        recorder: view.recorder
        rootPage: view.optionsPage
        presented: view.showOptions
        onDismissed: {
            view.showOptions = false
            view.lifecycle.sheetDismissed()
        }
    }
}
