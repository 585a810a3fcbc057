import QtQuick
import QtQuick.Controls.Basic
import Velvane.Style

// A switch with its title on the leading side and the switch on the trailing side.
Switch {
    id: control

    padding: Theme.rowPadding
    spacing: 8
    font.pixelSize: Theme.subheadlineSize

    // Screen readers name the switch by its title (Qt Quick 6.4 leaves a switch's name empty).
    Accessible.name: text
    // Assistive technology switches through these (Qt Quick's default actions do nothing here).
    function flip() {
        if (!enabled)
            return
        toggle()
        toggled()
    }
    Accessible.onToggleAction: flip()
    Accessible.onPressAction: flip()

    indicator: Rectangle {
        implicitWidth: 51
        implicitHeight: 31
        x: control.width - control.rightPadding - width
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.green : Theme.switchOffFill
        opacity: control.enabled ? 1 : 0.4

        Rectangle {
            width: 27
            height: 27
            radius: 13.5
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: Theme.switchKnob
            Behavior on x {
                NumberAnimation { duration: 120 }
            }
        }
    }

    contentItem: Label {
        text: control.text
        font: control.font
        color: control.enabled ? Theme.primaryText : Theme.tertiaryText
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap  // a long title takes a second line rather than running under the switch
        rightPadding: control.indicator.width + control.spacing
        Accessible.ignored: true  // the switch itself carries the title
    }

    background: Item {
        FocusRing { control: control }
    }
}
