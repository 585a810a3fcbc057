// Rows on one rounded background: the inset-grouped list style. Rows take the group's width.
import QtQuick
import QtQuick.Controls.Basic

Rectangle {
    id: group

    default property alias rows: column.data

    implicitHeight: column.implicitHeight + 12
    radius: 10
    color: "#2c2c2e"

    Column {
        id: column
        x: 16
        y: 6
        width: group.width - 32
        spacing: 12
    }
}
