pragma Singleton
// Text sizes and the secondary text colour of the recordings screens, in the application's dark
// appearance (the same values as the application's Theme: body 17, subheadline 15, footnote 13).
import QtQuick

QtObject {
    readonly property int bodySize: 17
    readonly property int subheadlineSize: 15
    readonly property int footnoteSize: 13
    readonly property int titleSize: 22

    readonly property font subheadline: Qt.font({ pixelSize: subheadlineSize })
    readonly property font footnote: Qt.font({ pixelSize: footnoteSize })

    readonly property color secondaryText: Qt.rgba(235 / 255, 235 / 255, 245 / 255, 0.6)
    readonly property color destructive: "#ff453a"
    readonly property color accent: "#0a84ff"
    readonly property color bordered: Qt.rgba(120 / 255, 120 / 255, 128 / 255, 0.24)
    readonly property color groupedBackground: "#2c2c2e"
    readonly property color separator: Qt.rgba(84 / 255, 84 / 255, 88 / 255, 0.65)
}
