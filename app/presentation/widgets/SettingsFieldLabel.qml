import QtQuick
import Orvane

// The label above an input field.
Text {
    width: parent ? parent.width : implicitWidth
    bottomPadding: 6
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.family: Theme.labelMedium.family
    font.pixelSize: Theme.labelMedium.pixelSize
    font.weight: Font.DemiBold
    color: Theme.onSurfaceVariant
}
