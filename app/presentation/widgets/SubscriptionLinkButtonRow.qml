import QtQuick
import Orvane

// The chips that open a subscription's web site, support page and messenger channel, one per
// usable URL (SubscriptionLinks.chips decides which); wraps onto further lines; no URL, no space.
Flow {
    id: row

    property string websiteUrl: ""
    property string supportUrl: ""
    property string telegramUrl: ""
    property bool compact: false
    // Prefix of the chips' object names: "<prefix>.<kind>".
    property string namePrefix: "subscriptionLinks"

    readonly property var chips: SubscriptionLinks.chips(websiteUrl, supportUrl, telegramUrl)

    visible: chips.length > 0
    height: visible ? implicitHeight : 0
    spacing: compact ? 6 : 8

    Repeater {
        model: row.chips

        delegate: Rectangle {
            id: chip
            required property var modelData

            objectName: row.namePrefix + "." + modelData.kind
            Accessible.name: modelData.label
            Accessible.role: Accessible.Button
            width: content.implicitWidth + (row.compact ? 16 : 24)
            height: row.compact ? 26 : 34
            radius: height / 2
            color: area.pressed ? Theme.faded(Theme.primary, 0.16) : Theme.faded(Theme.primary, 0.08)
            border.width: 1
            border.color: Theme.faded(Theme.primary, 0.28)

            Row {
                id: content
                anchors.centerIn: parent
                spacing: row.compact ? 4 : 6

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.modelData.icon
                    font.family: Theme.symbolFamily
                    font.pixelSize: row.compact ? 14 : 18
                    color: Theme.primary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.modelData.label
                    textFormat: Text.PlainText
                    font.family: Theme.labelMedium.family
                    font.pixelSize: row.compact ? Theme.labelSmall.pixelSize : Theme.labelMedium.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
            }

            MouseArea {
                id: area
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: SubscriptionLinks.open(chip.modelData.url)
            }
        }
    }
}
