// One topic of the privacy-and-support page: a title read out as a header, and its text below.
// Both are shown exactly as given, never translated.
import QtQuick
import QtQuick.Controls.Basic
import Velvane.Style

Column {
    id: topic

    required property string title
    required property string body

    width: parent ? parent.width : implicitWidth
    spacing: 5
    topPadding: 4
    bottomPadding: 4

    // The title, read out as a header. Qt Quick reports every text item as static text whatever
    // role it is given, so the header role sits on an item around the text.
    Item {
        objectName: "topicTitle"
        readonly property alias text: titleText.text
        width: topic.width
        implicitHeight: titleText.implicitHeight
        Accessible.role: Accessible.Heading
        Accessible.name: titleText.text

        Label {
            id: titleText
            width: parent.width
            text: topic.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.subheadlineSize
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
    }

    Label {
        objectName: "topicBody"
        width: topic.width
        text: topic.body
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.subheadlineSize
        color: Theme.secondaryText
    }
}
