import QtQuick
import Orvane

// One settings row: a symbol on a coloured square, a title with an optional subtitle, and a
// trailing view (the row's children: a badge, a chevron, a switch, a pill). The whole row reacts
// to taps only when `tappable`; the trailing view reacts on its own either way.
Item {
    id: row

    property string icon: ""
    property string title: ""
    property string subtitle: ""
    property color iconColor: Theme.primary
    property bool tappable: false
    property bool showDivider: false
    default property alias trailing: trailingSlot.data

    signal tap()

    width: parent ? parent.width : 0
    implicitHeight: Math.max(56, texts.implicitHeight + 24) + (showDivider ? 1 : 0)

    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: title

    // Below the content, so that the trailing view's own controls take their taps first.
    MouseArea {
        objectName: row.objectName !== "" ? row.objectName + ".area" : ""
        anchors.fill: parent
        enabled: row.tappable
        cursorShape: row.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.tap()

        Rectangle {
            anchors.fill: parent
            color: Theme.onSurface
            opacity: parent.pressed ? 0.08 : 0
        }
    }

    Rectangle {
        id: iconBox
        x: 16
        y: (row.height - (row.showDivider ? 1 : 0) - height) / 2
        width: Theme.settingsIconBox
        height: Theme.settingsIconBox
        radius: 9
        color: row.iconColor

        Text {
            anchors.centerIn: parent
            text: row.icon
            textFormat: Text.PlainText
            font.family: Theme.symbolFamily
            font.pixelSize: Theme.settingsIconSize
            color: "white"
        }
    }

    Column {
        id: texts
        x: Theme.settingsTextInset
        anchors.verticalCenter: iconBox.verticalCenter
        width: trailingSlot.x - x - 8
        spacing: 2

        Text {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.bodyLarge.family
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.onSurface
        }
        Text {
            width: parent.width
            visible: row.subtitle !== ""
            text: row.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }
    }

    Row {
        id: trailingSlot
        x: row.width - 16 - width
        anchors.verticalCenter: iconBox.verticalCenter
        spacing: 4
    }

    Rectangle {
        objectName: row.objectName !== "" ? row.objectName + ".divider" : ""
        visible: row.showDivider
        x: Theme.settingsTextInset
        y: row.height - 1
        width: row.width - Theme.settingsTextInset - Theme.dividerEndInset
        height: 1
        color: Theme.outlineVariant
    }
}
