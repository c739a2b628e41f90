import QtQuick
import Orvane

// A clock and "Active until <date>" or "Expired", both in the colour of the days left
// (SubscriptionExpiry as a map).
Row {
    id: expiryRow

    property var expiry: null
    property bool compact: false
    property string namePrefix: "subscriptionExpiry"

    spacing: 4

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "schedule"
        font.family: Theme.symbolFamily
        font.pixelSize: expiryRow.compact ? 13 : 15
        color: expiryRow.expiry ? expiryRow.expiry.color : Theme.onSurfaceVariant
    }
    Text {
        objectName: expiryRow.namePrefix + ".text"
        anchors.verticalCenter: parent.verticalCenter
        text: expiryRow.expiry ? expiryRow.expiry.text : ""
        textFormat: Text.PlainText
        font.family: Theme.bodySmall.family
        font.pixelSize: expiryRow.compact ? Theme.labelSmall.pixelSize : Theme.bodySmall.pixelSize
        font.weight: Font.DemiBold
        color: expiryRow.expiry ? expiryRow.expiry.color : Theme.onSurfaceVariant
    }
}
