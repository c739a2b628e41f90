import QtQuick
import Orvane

// A small explanatory note in a tinted box across the page.
Item {
    id: note

    property string text: ""

    width: parent ? parent.width : 0
    implicitHeight: label.implicitHeight + 24

    Rectangle {
        x: 16
        width: note.width - 32
        height: note.height
        radius: 12
        color: Theme.settingsNoteBackground

        Text {
            id: label
            anchors.fill: parent
            anchors.margins: 12
            text: note.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }
    }
}
