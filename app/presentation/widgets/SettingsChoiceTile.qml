import QtQuick
import Orvane

// One of a group of exclusive choices: a radio marker, a title and a subtitle that always takes
// its line. The whole tile is the tap target.
Item {
    id: tile

    property string title: ""
    property string subtitle: ""
    property bool selected: false
    property bool showDivider: false
    readonly property bool checked: selected

    signal tap()

    width: parent ? parent.width : 0
    implicitHeight: texts.implicitHeight + 24 + (showDivider ? 1 : 0)

    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.checked: selected

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.tap()

        Rectangle {
            anchors.fill: parent
            color: Theme.onSurface
            opacity: parent.pressed ? 0.08 : 0
        }
    }

    Rectangle {
        id: marker
        x: 16
        anchors.verticalCenter: texts.verticalCenter
        width: 20
        height: 20
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: tile.selected ? Theme.primary : Theme.outline

        Rectangle {
            anchors.centerIn: parent
            visible: tile.selected
            width: 10
            height: 10
            radius: 5
            color: Theme.primary
        }
    }

    Column {
        id: texts
        x: Theme.choiceTextInset
        y: 12
        width: tile.width - x - 16
        spacing: 2

        Text {
            width: parent.width
            text: tile.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.bodyLarge.family
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.onSurface
        }
        Text {
            width: parent.width
            text: tile.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }
    }

    Rectangle {
        visible: tile.showDivider
        x: Theme.choiceTextInset
        y: tile.height - 1
        width: tile.width - Theme.choiceTextInset - Theme.dividerEndInset
        height: 1
        color: Theme.outlineVariant
    }
}
