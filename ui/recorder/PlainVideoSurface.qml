import QtQuick
import Velvane.Style

// Stands in for the video item where GStreamer's Qt video item cannot be made (no qml6 plugin, or
// a renderer without OpenGL, as in the screen tests): an empty black picture.
Rectangle {
    objectName: "plainVideoSurface"
    color: Theme.background
}
