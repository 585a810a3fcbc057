pragma Singleton
import QtQuick

// The one set of design values: the dark appearance's colours, the text styles, the spacing and the
// corner radii every screen and shared control takes its looks from. Sizes are in device-independent
// pixels. A screen file writes no colour or text size of its own: it names one of these.
QtObject {
    // Text styles, largest first.
    readonly property int titleSize: 22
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
    readonly property color destructive: red
    readonly property color green: "#30d158"
    readonly property color separator: Qt.rgba(84 / 255, 84 / 255, 88 / 255, 0.65)
    // The fill of a bordered (not prominent) button, of a disabled one, and of a slider's track.
    readonly property color borderedFill: Qt.rgba(120 / 255, 120 / 255, 128 / 255, 0.24)
    readonly property color switchOffFill: Qt.rgba(120 / 255, 120 / 255, 128 / 255, 0.32)
    readonly property color switchKnob: "#ffffff"
    readonly property color sheetBackground: "#1c1c1e"
    readonly property color groupedBackground: "#2c2c2e"
    readonly property color groupedPressedBackground: Qt.lighter(groupedBackground, 1.4)
    // The lighter greys of raised controls (the palette's light and mid shades).
    readonly property color raisedLight: "#3a3a3c"
    readonly property color raisedMid: "#48484a"
    // Faint white layers on the black background: a card, an icon button, a pressed row.
    readonly property color cardFill: Qt.rgba(1, 1, 1, 0.07)
    readonly property color controlFill: Qt.rgba(1, 1, 1, 0.08)
    readonly property color pressedFill: Qt.rgba(1, 1, 1, 0.06)
    readonly property color hairline: Qt.rgba(1, 1, 1, 0.1)
    readonly property color dimmer: Qt.rgba(0, 0, 0, 0.45)
    // The recording screen's dot, and the preview's placeholder.
    readonly property color recordingDot: Qt.rgba(0.4, 0.4, 0.4, 1)
    readonly property color previewPlaceholder: Qt.rgba(0.075, 0.085, 0.105, 1)

    // Spacing.
    readonly property int screenMargin: 20   // around a screen's content
    readonly property int pageMargin: 16     // around a sheet page's content
    readonly property int rowPadding: 14     // inside a settings row
    readonly property int groupPadding: 16   // the leading and trailing inset of a grouped row
    readonly property int sectionSpacing: 16 // between the parts of a screen, top to bottom
    readonly property int controlSpacing: 12 // between the controls of one row

    // Screen widths.
    readonly property int phoneWidth: 390       // a phone's screen: a screen's natural width
    readonly property int contentMaxWidth: 540  // a screen's content on a wider window, centred
    // From this width on, a screen lays its parts out side by side (a desktop window).
    readonly property int wideLayoutWidth: 860
    readonly property int wideContentMaxWidth: 1200

    // The ring around the control the keyboard is on.
    readonly property color focusRing: accent
    readonly property int focusRingWidth: 2

    // Corner radii.
    readonly property int previewRadius: 18
    readonly property int cardRadius: 16
    readonly property int alertRadius: 14
    readonly property int buttonRadius: 12
    readonly property int sheetRadius: 12
    readonly property int groupRadius: 10
    // A clip's picture in its row: a phone picture's shape.
    readonly property int thumbnailWidth: 64
    readonly property int thumbnailHeight: 48
    readonly property int thumbnailRadius: 6
    readonly property color thumbnailPlaceholder: raisedLight

    // The URL of one of the shipped icons, by file name without ".svg".
    function icon(name) {
        return "qrc:/qt/qml/Velvane/Style/icons/" + name + ".svg"
    }
}
