import QtQuick
import Orvane

// A short value in a small raised pill, at the end of a row.
Rectangle {
    id: badge

    property string text: ""

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    width: implicitWidth
    height: implicitHeight
    radius: 10
    color: Theme.surfaceContainerHighest

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        font.family: Theme.labelMedium.family
        font.pixelSize: Theme.labelMedium.pixelSize
        font.weight: Font.DemiBold
        color: Theme.onSurfaceVariant
    }
}
