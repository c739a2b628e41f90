import QtQuick
import Orvane

// A subscription's traffic (SubscriptionDataUsage as a map): with a total, "<used> / <total>",
// the percentage and a bar (the error colour near the limit); without one, "Used: <amount>".
Column {
    id: usageRow

    property var usage: null
    property bool compact: false
    property string namePrefix: "subscriptionUsage"

    readonly property bool hasTotal: usage !== null && usage.hasTotal

    spacing: compact ? 3 : 5

    Item {
        visible: usageRow.hasTotal
        width: usageRow.width
        height: usedText.implicitHeight

        Text {
            id: usedText
            objectName: usageRow.namePrefix + ".used"
            anchors.left: parent.left
            anchors.right: percentText.left
            anchors.rightMargin: 8
            text: usageRow.usage ? usageRow.usage.usedText : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.bodySmall.family
            font.pixelSize: usageRow.compact ? Theme.labelSmall.pixelSize : Theme.bodySmall.pixelSize
            font.weight: Font.Bold
            color: Theme.onSurface
        }
        Text {
            id: percentText
            objectName: usageRow.namePrefix + ".percent"
            anchors.right: parent.right
            text: usageRow.usage ? usageRow.usage.percentText : ""
            textFormat: Text.PlainText
            font.family: Theme.bodySmall.family
            font.pixelSize: usageRow.compact ? Theme.labelSmall.pixelSize : Theme.bodySmall.pixelSize
            color: Theme.onSurfaceVariant
        }
    }

    Rectangle {
        objectName: usageRow.namePrefix + ".track"
        visible: usageRow.hasTotal
        width: usageRow.width
        height: usageRow.compact ? 4 : 6
        radius: 4
        color: Theme.surfaceContainerHighest

        Rectangle {
            objectName: usageRow.namePrefix + ".bar"
            width: parent.width * (usageRow.usage ? usageRow.usage.ratio : 0)
            height: parent.height
            radius: 4
            color: usageRow.usage && usageRow.usage.nearLimit ? Theme.error : Theme.primary
        }
    }

    Row {
        visible: !usageRow.hasTotal
        spacing: 4

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "swap_vert"
            font.family: Theme.symbolFamily
            font.pixelSize: usageRow.compact ? 13 : 15
            color: Theme.onSurfaceVariant
        }
        Text {
            objectName: usageRow.namePrefix + ".usedOnly"
            anchors.verticalCenter: parent.verticalCenter
            text: usageRow.usage ? usageRow.usage.usedText : ""
            textFormat: Text.PlainText
            font.family: Theme.bodySmall.family
            font.pixelSize: usageRow.compact ? Theme.labelSmall.pixelSize : Theme.bodySmall.pixelSize
            color: Theme.onSurfaceVariant
        }
    }
}
