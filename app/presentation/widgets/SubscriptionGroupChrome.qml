import QtQuick
import Orvane

// The header of a group of servers (SubscriptionHeader as a map, made by the screen's view
// model): banner, icon, title and server line, description (full form), announcement, link chips
// and the usage and expiry rows. `compact` is the home screen's small form, the full one heads a
// profiles card. A tap on the icon or the title block asks to toggle the group; the caller's
// controls go into the header row, right of the title.
Item {
    id: chrome

    property var header: ({})
    property bool expanded: false
    property bool compact: true
    // Prefix of every object name inside: "<prefix>.title", "<prefix>.link.website", …
    property string namePrefix: "subscriptionChrome"
    default property alias trailing: trailingRow.data

    signal toggle

    readonly property int cornerRadius: compact ? 16 : 20
    readonly property int padding: compact ? 12 : 16
    readonly property int iconBox: compact ? 36 : 64
    readonly property int placeholderBox: compact ? 30 : 40
    readonly property bool hasIconUrl: (header.iconUrl || "") !== ""
    readonly property bool hasBanner: (header.bannerUrl || "") !== "" && banner.status !== NetworkImage.Error

    implicitHeight: body.implicitHeight + (hasBanner ? 0 : padding) + padding
    height: implicitHeight

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: chrome.cornerRadius
        color: Theme.cardColor
    }
    // Squares the lower corners while the group's list hangs below.
    Rectangle {
        visible: chrome.expanded
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: chrome.cornerRadius
        color: surface.color
    }

    Column {
        id: body
        y: chrome.hasBanner ? 0 : chrome.padding
        width: chrome.width
        spacing: chrome.compact ? 8 : 12

        // Taller than its box by the corner, so only its upper corners show rounded.
        Item {
            id: bannerBox
            objectName: chrome.namePrefix + ".banner"
            visible: chrome.hasBanner
            width: chrome.width
            height: visible ? (chrome.compact ? 40 : 96) : 0
            clip: true

            Rectangle {
                anchors.fill: banner
                radius: chrome.cornerRadius
                visible: banner.status === NetworkImage.Loading
                color: Theme.surfaceContainerHighest
            }
            NetworkImage {
                id: banner
                width: parent.width
                height: parent.height + chrome.cornerRadius
                radius: chrome.cornerRadius
                source: chrome.header.bannerUrl || ""
            }
        }

        Row {
            id: headerRow
            x: chrome.padding
            width: chrome.width - 2 * chrome.padding
            spacing: chrome.compact ? 10 : 14

            Item {
                id: iconBox
                objectName: chrome.namePrefix + ".icon"
                readonly property bool imageShown: chrome.hasIconUrl && icon.status === NetworkImage.Ready
                Accessible.role: Accessible.Button
                Accessible.name: chrome.header.title || ""
                width: chrome.hasIconUrl ? chrome.iconBox : chrome.placeholderBox
                height: width

                Rectangle {
                    objectName: chrome.namePrefix + ".icon.placeholder"
                    anchors.fill: parent
                    visible: !iconBox.imageShown
                    radius: chrome.compact ? 9 : 12
                    color: Theme.faded(Theme.primary, 0.14)

                    Text {
                        anchors.centerIn: parent
                        text: "layers"
                        font.family: Theme.symbolFamily
                        font.pixelSize: Math.round(parent.width * 0.55)
                        color: Theme.primary
                    }
                }
                NetworkImage {
                    id: icon
                    anchors.fill: parent
                    visible: iconBox.imageShown
                    radius: chrome.compact ? 9 : 12
                    source: chrome.header.iconUrl || ""
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: chrome.toggle()
                }
            }

            Item {
                id: titleBlock
                objectName: chrome.namePrefix + ".titleBlock"
                width: headerRow.width - iconBox.width - trailingRow.width
                       - headerRow.spacing * (trailingRow.width > 0 ? 2 : 1)
                height: Math.max(titleColumn.implicitHeight, chrome.compact ? iconBox.height : 0)

                Column {
                    id: titleColumn
                    width: parent.width
                    anchors.verticalCenter: chrome.compact ? parent.verticalCenter : undefined
                    spacing: 2

                    Text {
                        objectName: chrome.namePrefix + ".title"
                        width: parent.width
                        text: chrome.header.title || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Theme.titleMedium.family
                        font.pixelSize: chrome.compact ? Theme.titleSmall.pixelSize : Theme.titleMedium.pixelSize
                        font.weight: Font.Bold
                        color: Theme.onSurface
                    }
                    Text {
                        objectName: chrome.namePrefix + ".serverLine"
                        width: parent.width
                        text: chrome.header.serverLine || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Theme.bodySmall.family
                        font.pixelSize: Theme.bodySmall.pixelSize
                        color: Theme.onSurfaceVariant
                    }
                    Text {
                        objectName: chrome.namePrefix + ".description"
                        visible: !chrome.compact && text !== ""
                        width: parent.width
                        topPadding: 4
                        text: chrome.header.description || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Theme.bodySmall.family
                        font.pixelSize: Theme.bodySmall.pixelSize
                        color: Theme.onSurfaceVariant
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: chrome.toggle()
                }
            }

            Row {
                id: trailingRow
                spacing: 4
            }
        }
        Rectangle {
            id: announceBox
            objectName: chrome.namePrefix + ".announce"
            readonly property bool hasLink: (chrome.header.announceUrl || "") !== ""
            visible: (chrome.header.announce || "") !== ""
            x: chrome.padding
            width: chrome.width - 2 * chrome.padding
            height: visible ? announceRow.implicitHeight + 16 : 0
            radius: 10
            color: Theme.faded(Theme.primary, announceArea.pressed ? 0.16 : 0.08)

            Row {
                id: announceRow
                x: 10
                y: 8
                width: parent.width - 20
                spacing: 8

                Text {
                    text: "campaign"
                    font.family: Theme.symbolFamily
                    font.pixelSize: chrome.compact ? 16 : 18
                    color: Theme.primary
                }
                Text {
                    objectName: chrome.namePrefix + ".announce.text"
                    width: announceRow.width - 8 - (chrome.compact ? 16 : 18)
                           - (announceBox.hasLink ? 8 + (chrome.compact ? 16 : 18) : 0)
                    text: chrome.header.announce || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: chrome.compact ? 4 : 100000
                    elide: Text.ElideRight
                    font.family: Theme.bodySmall.family
                    font.pixelSize: Theme.bodySmall.pixelSize
                    color: Theme.onSurface
                }
                Text {
                    visible: announceBox.hasLink
                    text: "open_in_new"
                    font.family: Theme.symbolFamily
                    font.pixelSize: chrome.compact ? 16 : 18
                    color: Theme.primary
                }
            }
            MouseArea {
                id: announceArea
                anchors.fill: parent
                enabled: announceBox.hasLink
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: SubscriptionLinks.open(chrome.header.announceUrl)
            }
        }

        SubscriptionLinkButtonRow {
            x: chrome.padding
            width: chrome.width - 2 * chrome.padding
            visible: chrome.header.showLinks === true && chips.length > 0
            compact: chrome.compact
            namePrefix: chrome.namePrefix + ".link"
            websiteUrl: chrome.header.websiteUrl || ""
            supportUrl: chrome.header.supportUrl || ""
            telegramUrl: chrome.header.telegramUrl || ""
        }

        Column {
            objectName: chrome.namePrefix + ".status"
            readonly property bool hasUsage: !!chrome.header.usage
            readonly property bool hasExpiry: !!chrome.header.expiry
            visible: hasUsage || hasExpiry
            x: chrome.padding
            width: chrome.width - 2 * chrome.padding
            spacing: chrome.compact ? 3 : 6

            SubscriptionDataUsageRow {
                visible: parent.hasUsage
                width: parent.width
                compact: chrome.compact
                namePrefix: chrome.namePrefix + ".usage"
                usage: chrome.header.usage || null
            }
            SubscriptionExpiryRow {
                visible: parent.hasExpiry
                compact: chrome.compact
                namePrefix: chrome.namePrefix + ".expiry"
                expiry: chrome.header.expiry || null
            }
        }
    }
}
