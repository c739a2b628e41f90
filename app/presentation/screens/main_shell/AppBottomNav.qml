import QtQuick
import Orvane

// The floating bar: the tunnel's rates above a row of four equal tab buttons, the More tab with
// the unread-notice badge. Every text and decision comes from the shell's view model.
Rectangle {
    id: bar

    required property QtObject viewModel
    readonly property int sideMargin: 12
    readonly property int bottomMargin: 10

    objectName: "bottomNav"
    height: strip.height + 1 + tabRow.height
    radius: Theme.largeRadius
    color: Theme.navigationBarBackground
    border.width: 1
    border.color: Theme.outlineVariant

    // Taps between the buttons stay on the bar.
    MouseArea {
        anchors.fill: parent
    }

    SpeedStrip {
        id: strip
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
    }

    Rectangle {
        id: stripDivider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.top: strip.bottom
        height: 1
        color: Theme.outlineVariant
    }

    Row {
        id: tabRow
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: stripDivider.bottom
        height: 64

        Repeater {
            model: bar.viewModel ? bar.viewModel.tabs : []

            NavTab {
                required property int index
                required property var modelData

                objectName: "bottomNav.tab" + index
                tabIndex: index
                label: modelData.label
                icon: modelData.icon
                activeIcon: modelData.activeIcon
                badge: modelData.badge
                selected: bar.viewModel !== null && bar.viewModel.currentTab === index
                width: tabRow.width / 4
                height: tabRow.height
            }
        }
    }

    component NavTab: Item {
        id: tab

        property int tabIndex
        property string label
        property string icon
        property string activeIcon
        property string badge
        property bool selected

        Accessible.role: Accessible.PageTab
        Accessible.name: label

        Rectangle {
            id: pill
            objectName: tab.objectName + ".pill"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: tab.selected ? 56 : 32
            height: 30
            radius: 15
            color: Theme.faded(Theme.primary, 0.14)
            opacity: tab.selected ? 1 : 0
            Behavior on width { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
            Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
        }

        // The icon sits above the pill and keeps full strength while the pill fades.
        Text {
            id: iconText
            objectName: tab.objectName + ".icon"
            anchors.centerIn: pill
            text: tab.selected ? tab.activeIcon : tab.icon
            textFormat: Text.PlainText
            font.family: Theme.symbolFamily
            font.pixelSize: 24
            color: tab.selected ? Theme.primary : Theme.onSurfaceVariant
            Behavior on color { ColorAnimation { duration: 180 } }

            // A change of state grows the symbol in.
            Connections {
                target: tab
                function onSelectedChanged() { iconPop.restart() }
            }
            NumberAnimation {
                id: iconPop
                target: iconText
                property: "scale"
                from: 0.75
                to: 1
                duration: 180
                easing.type: Easing.OutBack
            }
        }

        Rectangle {
            id: badgePill
            objectName: tab.objectName + ".badge"
            visible: tab.badge !== ""
            x: iconText.x + iconText.width - 6
            y: pill.y - 4
            width: Math.max(18, badgeText.implicitWidth + 8)
            height: 18
            radius: 9
            color: Theme.error

            Text {
                id: badgeText
                anchors.centerIn: parent
                text: tab.badge
                textFormat: Text.PlainText
                font.family: Theme.labelSmall.family
                font.pixelSize: 10
                font.bold: true
                color: Theme.onError
            }
        }

        Text {
            objectName: tab.objectName + ".label"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: pill.bottom
            anchors.topMargin: 4
            width: parent.width - 4
            horizontalAlignment: Text.AlignHCenter
            text: tab.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.navigationLabel.family
            font.pixelSize: 12
            font.bold: tab.selected
            color: tab.selected ? Theme.primary : Theme.onSurfaceVariant
        }

        TapHandler {
            onTapped: bar.viewModel.tapTab(tab.tabIndex)
        }
    }

    component SpeedStrip: Item {
        height: 44

        Row {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12

            SpeedCell {
                objectName: "bottomNav.upload"
                width: (parent.width - 1) / 2
                height: parent.height
                arrow: "arrow_upward"
                accent: bar.viewModel && bar.viewModel.connected ? Theme.primary : Theme.onSurfaceVariant
                label: bar.viewModel ? bar.viewModel.uploadLabel : ""
                rate: bar.viewModel ? bar.viewModel.uploadText : ""
                dimmed: !bar.viewModel || !bar.viewModel.connected
            }
            Rectangle {
                width: 1
                height: parent.height - 16
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.outlineVariant
            }
            SpeedCell {
                objectName: "bottomNav.download"
                width: (parent.width - 1) / 2
                height: parent.height
                arrow: "arrow_downward"
                accent: bar.viewModel && bar.viewModel.connected ? Theme.goodState : Theme.onSurfaceVariant
                label: bar.viewModel ? bar.viewModel.downloadLabel : ""
                rate: bar.viewModel ? bar.viewModel.downloadText : ""
                dimmed: !bar.viewModel || !bar.viewModel.connected
            }
        }
    }

    component SpeedCell: Item {
        id: cell

        property string arrow
        property color accent
        property string label
        property string rate
        property bool dimmed

        Row {
            anchors.centerIn: parent
            spacing: 8

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: cell.arrow
                textFormat: Text.PlainText
                font.family: Theme.symbolFamily
                font.pixelSize: 18
                color: cell.accent
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0

                Text {
                    objectName: cell.objectName + ".rate"
                    text: cell.rate
                    textFormat: Text.PlainText
                    font.family: Theme.bodyMedium.family
                    font.pixelSize: 13
                    font.bold: true
                    color: Theme.onSurface
                    opacity: cell.dimmed ? 0.55 : 1
                }
                Text {
                    objectName: cell.objectName + ".label"
                    text: cell.label
                    textFormat: Text.PlainText
                    font.family: Theme.bodySmall.family
                    font.pixelSize: 11
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }
}
