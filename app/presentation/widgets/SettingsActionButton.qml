import QtQuick
import QtQuick.Controls.Basic
import Orvane

// An outlined button in the error colour, for a destructive action.
Button {
    id: button

    property string label: ""

    text: label
    implicitHeight: 44
    font.family: Theme.labelLarge.family
    font.pixelSize: Theme.labelLarge.pixelSize
    font.weight: Font.DemiBold

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: Theme.error
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: Theme.buttonRadius
        color: button.down ? Theme.faded(Theme.error, 0.08) : "transparent"
        border.width: 1
        border.color: Theme.destructiveOutline
    }
}
