pragma Singleton
import QtQuick

// The dark appearance: colours and text sizes shared by the screens. Sizes are in device-independent
// pixels, which play the role of points.
QtObject {
    // Text styles.
    readonly property int title2Size: 22
    readonly property int bodySize: 17
    readonly property int subheadlineSize: 15
    readonly property int footnoteSize: 13
    readonly property int captionSize: 12

    // Colours of the dark appearance.
    readonly property color background: "#000000"
    readonly property color primaryText: "#ffffff"
    readonly property color secondaryText: Qt.rgba(235 / 255, 235 / 255, 245 / 255, 0.6)
    readonly property color tertiaryText: Qt.rgba(235 / 255, 235 / 255, 245 / 255, 0.3)
    readonly property color accent: "#0a84ff"
    readonly property color red: "#ff453a"
    readonly property color green: "#30d158"
    readonly property color separator: Qt.rgba(84 / 255, 84 / 255, 88 / 255, 0.65)
    readonly property color disabledFill: Qt.rgba(120 / 255, 120 / 255, 128 / 255, 0.24)
    readonly property color sheetBackground: "#1c1c1e"
    readonly property color groupedBackground: "#2c2c2e"

    // The preview placeholder's fill.
    readonly property color previewPlaceholder: Qt.rgba(0.075, 0.085, 0.105, 1)

    function icon(name) {
        return "qrc:/qt/qml/Velvane/icons/" + name + ".svg"
    }
}
