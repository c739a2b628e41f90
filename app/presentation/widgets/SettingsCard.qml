import QtQuick
import Orvane

// A group of settings rows on a card, with an optional section heading above it.
Column {
    id: card

    property string title: ""
    default property alias rows: body.data

    width: parent ? parent.width : 0
    spacing: 8

    Text {
        visible: card.title !== ""
        x: Theme.cardMarginHorizontal + 4
        width: card.width - 2 * x
        text: card.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: Theme.titleSmall.family
        font.pixelSize: Theme.titleSmall.pixelSize
        font.weight: Font.Bold
        color: Theme.primary
    }

    Rectangle {
        x: Theme.cardMarginHorizontal
        width: card.width - 2 * Theme.cardMarginHorizontal
        height: body.implicitHeight + 8
        radius: Theme.cardRadius
        color: Theme.cardColor

        Column {
            id: body
            y: 4
            width: parent.width
        }
    }
}
