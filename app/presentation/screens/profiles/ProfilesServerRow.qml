import QtQuick
import Orvane

// One server of a card: flag, name without its leading flag, transport subtitle, protocol badge
// and, on the manual card, a delete button. A divider follows every row but the last. Rows are
// not tappable.
Item {
    id: row

    required property string serverId
    required property string flagName
    required property string name
    required property string subtitle
    required property string protocol
    required property bool last
    property bool deletable: false
    property string deleteTooltip: ""

    signal deleteRequested(string serverId)

    objectName: "profiles.row." + serverId
    height: 56

    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: row.deletable ? 4 : 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        FlagIcon {
            id: flag
            anchors.verticalCenter: parent.verticalCenter
            name: row.flagName
            size: 20
            radius: 4
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - flag.width - badge.width - (row.deletable ? bin.width : 0)
                   - parent.spacing * (row.deletable ? 3 : 2)
            spacing: 2

            Text {
                objectName: "profiles.row." + row.serverId + ".name"
                width: parent.width
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.bodyMedium
                color: Theme.onSurface
            }
            Text {
                width: parent.width
                text: row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.bodySmall.family
                font.pixelSize: 11
                color: Theme.onSurfaceVariant
            }
        }
        Rectangle {
            id: badge
            anchors.verticalCenter: parent.verticalCenter
            width: badgeText.implicitWidth + 12
            height: badgeText.implicitHeight + 4
            radius: 6
            color: Theme.faded(Theme.primary, 0.12)

            Text {
                id: badgeText
                anchors.centerIn: parent
                text: row.protocol
                textFormat: Text.PlainText
                font.family: Theme.labelSmall.family
                font.pixelSize: 10
                font.weight: Font.Bold
                color: Theme.primary
            }
        }
        ProfilesIconButton {
            id: bin
            objectName: "profiles.row." + row.serverId + ".delete"
            visible: row.deletable
            anchors.verticalCenter: parent.verticalCenter
            symbol: "delete_outline"
            tooltip: row.deleteTooltip
            tint: Theme.error
            symbolSize: 20
            onClicked: row.deleteRequested(row.serverId)
        }
    }
    Rectangle {
        visible: !row.last
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.outlineVariant
    }
}
