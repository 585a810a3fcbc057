import QtQuick
import QtQuick.Controls.Basic

// Text that assistive technology reads as a header. The header role sits on this plain item: a
// Label resets its own role to static text when accessibility comes on.
Item {
    id: heading

    property alias text: label.text
    property alias font: label.font
    property alias color: label.color
    property alias horizontalAlignment: label.horizontalAlignment
    property alias wrapMode: label.wrapMode
    property alias elide: label.elide
    readonly property alias label: label

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Accessible.role: Accessible.Heading
    Accessible.name: label.text

    Label {
        id: label
        width: heading.width
        height: heading.height
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
}
