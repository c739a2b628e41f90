import QtQuick
import Orvane

// The card of the servers added by hand (ProfilesCard as `card`): a key tile, the title and
// count, a delete-all button and the arrow; a tap elsewhere on the header opens or closes it.
// While open, one row per server, each with its own delete button.
Column {
    id: root

    required property QtObject card
    required property QtObject viewModel

    Rectangle {
        id: header
        objectName: "profiles.manual.header"
        width: root.width
        height: 72
        radius: 20
        color: Theme.cardColor

        // Square lower corners while the rows hang below.
        Rectangle {
            visible: root.card.expanded
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.viewModel.toggle("")
        }

        Row {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14

            Rectangle {
                id: tile
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                radius: 12
                color: Theme.faded(Theme.primary, 0.14)

                Text {
                    anchors.centerIn: parent
                    text: "vpn_key"
                    font.family: Theme.symbolFamily
                    font.pixelSize: 22
                    color: Theme.primary
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - tile.width - bin.width - arrow.width - 3 * parent.spacing
                spacing: 2

                Text {
                    objectName: "profiles.manual.title"
                    width: parent.width
                    text: root.card.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.titleMedium.family
                    font.pixelSize: Theme.titleMedium.pixelSize
                    font.weight: Font.Bold
                    color: Theme.onSurface
                }
                Text {
                    objectName: "profiles.manual.count"
                    width: parent.width
                    text: root.card.countText
                    textFormat: Text.PlainText
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
            }
            ProfilesIconButton {
                id: bin
                objectName: "profiles.manual.deleteAll"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "delete_sweep"
                tooltip: root.viewModel.deleteAllTooltip
                tint: Theme.error
                onClicked: root.viewModel.deleteAllManualServers()
            }
            Text {
                id: arrow
                objectName: "profiles.manual.arrow"
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                horizontalAlignment: Text.AlignHCenter
                text: root.card.expanded ? "keyboard_arrow_up" : "keyboard_arrow_down"
                font.family: Theme.symbolFamily
                font.pixelSize: 24
                color: Theme.onSurfaceVariant
                Accessible.name: root.card.expandTooltip
            }
        }
    }

    Rectangle {
        objectName: "profiles.manual.body"
        visible: root.card.expanded
        width: root.width
        height: visible ? rows.implicitHeight + 8 : 0
        radius: 20
        color: Theme.cardColor

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: parent.radius
            color: parent.color
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            height: 1
            color: Theme.outlineVariant
        }

        Column {
            id: rows
            width: parent.width
            topPadding: 4

            Repeater {
                model: root.card.expanded ? root.card.rows : null

                ProfilesServerRow {
                    width: root.width
                    deletable: true
                    deleteTooltip: root.viewModel.deleteServerTooltip
                    onDeleteRequested: (serverId) => root.viewModel.deleteManualServer(serverId)
                }
            }
        }
    }
}
