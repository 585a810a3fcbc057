import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import Velvane.Style

// One row of the settings card: a title on the leading side and, on the trailing side, the current
// choice; tapping the row opens a drop-down menu of the options in the order given.
AbstractButton {
    id: row

    property string title
    property var options: []            // the options' texts, shown as they are
    property int currentIndex: -1
    property string value: currentIndex >= 0 && currentIndex < options.length ? options[currentIndex] : ""
    property bool showsCheckmark: true  // pickers mark the current option; a plain menu does not

    // The user picked the option at `index` (also when it is the current one).
    signal picked(int index)

    padding: Theme.rowPadding
    font.pixelSize: Theme.subheadlineSize
    hoverEnabled: true

    Accessible.role: Accessible.ComboBox
    Accessible.name: title
    Accessible.description: value
    // Assistive technology opens the menu through this (Qt Quick's default press action does nothing).
    Accessible.onPressAction: if (enabled) openMenu()

    function openMenu() {
        menu.popup(row, row.width - menu.implicitWidth - 8, row.height - 6)
    }

    onClicked: openMenu()

    contentItem: RowLayout {
        spacing: 8
        Label {
            text: row.title
            font: row.font
            color: row.enabled ? Theme.primaryText : Theme.tertiaryText
            Accessible.ignored: true
        }
        Item {
            Layout.fillWidth: true
        }
        Label {
            objectName: "choiceValue"
            text: row.value
            font: row.font
            color: row.enabled ? Theme.accent : Theme.tertiaryText
            elide: Text.ElideRight
            Layout.maximumWidth: row.availableWidth * 0.6
            Accessible.ignored: true
        }
        IconImage {
            source: Theme.icon("pan-up-down")
            sourceSize.width: 12
            sourceSize.height: 12
            color: row.enabled ? Theme.accent : Theme.tertiaryText
        }
    }

    background: Rectangle {
        color: row.down ? Theme.pressedFill : "transparent"
        FocusRing { control: row }
    }

    DropDownMenu {
        id: menu
        objectName: "choiceMenu"

        Instantiator {
            model: row.options
            delegate: DropDownMenuItem {
                required property int index
                required property var modelData
                objectName: "choice_" + index
                text: modelData
                showsCheckmark: row.showsCheckmark
                marked: index === row.currentIndex
                // Closed first: the pick can replace the options (and with them this entry).
                onTriggered: {
                    const picked = index
                    menu.close()
                    row.picked(picked)
                }
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
