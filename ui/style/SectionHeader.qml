import QtQuick
import QtQuick.Controls.Basic

// The small header above a group of rows (GroupedSection), read out as a header.
Label {
    leftPadding: Theme.groupPadding
    font.pixelSize: Theme.footnoteSize
    font.capitalization: Font.AllUppercase
    color: Theme.secondaryText
    Accessible.role: Accessible.Heading
}
