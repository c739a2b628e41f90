import QtQuick
import QtQuick.Controls
import Orvane

// The add menu of the Home and Profiles tabs: a sheet from the bottom edge with a drag handle and
// the two ways of adding servers. An entry closes the sheet before its signal; closing the sheet
// any other way leads nowhere.
Drawer {
    id: sheet

    // Prefix of every object name inside: "<prefix>.addSheet", "<prefix>.add.server", …
    property string namePrefix: "addMenu"
    // The first entry's text, chosen by the caller's view model.
    property string serverLabel: ""

    signal addServer
    signal addOrvane

    objectName: namePrefix + ".addSheet"
    edge: Qt.BottomEdge
    height: sheetColumn.implicitHeight
    modal: true
    dragMargin: 0

    Overlay.modal: Rectangle {
        color: Theme.faded(Theme.scrim, 0.32)
    }
    background: Rectangle {
        color: Theme.surfaceContainerLow
        radius: 24
        // Square bottom corners: the sheet stands on the window's edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }

    Column {
        id: sheetColumn
        width: parent.width
        topPadding: 10
        bottomPadding: 16

        Rectangle {
            objectName: sheet.namePrefix + ".addSheet.handle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 4
            radius: 2
            color: Theme.faded(Theme.onSurfaceVariant, 0.4)
        }
        Item {
            width: parent.width
            height: 10
        }

        Repeater {
            model: [
                { name: sheet.namePrefix + ".add.server", symbol: "link", label: sheet.serverLabel },
                { name: sheet.namePrefix + ".add.orvane", symbol: "verified", label: Strings.addOrvaneSubscription }
            ]

            Rectangle {
                id: entry
                required property var modelData
                required property int index
                objectName: modelData.name
                width: sheetColumn.width
                height: 56
                color: entryArea.pressed ? Theme.faded(Theme.onSurface, 0.08) : "transparent"

                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 24
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 16

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData.symbol
                        font.family: Theme.symbolFamily
                        font.pixelSize: 24
                        color: Theme.primary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData.label
                        textFormat: Text.PlainText
                        font: Theme.bodyLarge
                        color: Theme.onSurface
                    }
                }
                MouseArea {
                    id: entryArea
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        sheet.close()
                        if (entry.index === 0)
                            sheet.addServer()
                        else
                            sheet.addOrvane()
                    }
                }
            }
        }
    }
}
