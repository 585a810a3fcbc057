// The small header above a group of rows.
import QtQuick
import QtQuick.Controls.Basic

Label {
    leftPadding: 16
    font.pixelSize: 13
    font.capitalization: Font.AllUppercase
    color: Qt.rgba(235 / 255, 235 / 255, 245 / 255, 0.6)  // secondary text
    Accessible.role: Accessible.Heading
}
