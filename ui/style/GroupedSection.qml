import QtQuick
import QtQuick.Controls.Basic

// Rows on one rounded background: the inset-grouped list style. Rows take the group's width less
// its insets.
Rectangle {
    id: group

    default property alias rows: column.data

    implicitHeight: column.implicitHeight + 12
    radius: Theme.groupRadius
    color: Theme.groupedBackground

    Column {
        id: column
        x: Theme.groupPadding
        y: 6
        width: group.width - 2 * Theme.groupPadding
        spacing: 12
    }
}
