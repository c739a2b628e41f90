import QtQuick
import QtQuick.Controls
import Orvane

// The server groups of the Home tab, for the page to put below its power section inside its own
// scroll area. Nothing shows while the server list loads or failed to load; an empty list shows
// the way to the Profiles tab.
Column {
    id: root
    objectName: "home.groups"

    required property QtObject viewModel

    width: parent ? parent.width : 0
    spacing: 6

    Button {
        id: emptyHint
        objectName: "home.addSubscriptionHint"
        x: 16
        width: root.width - 32
        implicitHeight: 48
        visible: root.viewModel.showEmptyHint
        contentItem: Row {
            spacing: 8
            anchors.centerIn: parent
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "add"
                font.family: Theme.symbolFamily
                font.pixelSize: 20
                color: Theme.primary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Strings.addSubscriptionInProfiles
                textFormat: Text.PlainText
                font: Theme.buttonLabel
                color: Theme.primary
            }
        }
        background: Rectangle {
            radius: Theme.buttonRadius
            color: emptyHint.down ? Theme.faded(Theme.primary, 0.08) : "transparent"
            border.width: 1
            border.color: Theme.outline
        }
        onClicked: AppRouter.go(root.viewModel.profilesLocation)
    }

    Repeater {
        model: root.viewModel.groups

        delegate: Item {
            id: groupSection

            required property QtObject modelData
            required property int index
            readonly property QtObject group: modelData
            // By place, not by key: a subscription's URL may carry its owner's token.
            readonly property string tag: "home.group." + (group.manual ? "manual" : index)

            width: root.width
            height: content.implicitHeight

            // The card the open list hangs in, below the header whose lower corners square
            // while it is open.
            Rectangle {
                x: 12
                y: chrome.height - radius
                width: parent.width - 24
                height: Math.max(0, content.implicitHeight - chrome.height + radius)
                visible: bodyLoader.visible
                radius: 16
                color: Theme.cardColor
            }

            Column {
                id: content
                width: groupSection.width

                SubscriptionGroupChrome {
                    id: chrome
                    x: 12
                    width: groupSection.width - 24
                    compact: true
                    header: groupSection.group.header
                    expanded: groupSection.group.expanded
                    namePrefix: groupSection.tag
                    onToggle: root.viewModel.toggle(groupSection.group.key)

                    ToolButton {
                        objectName: groupSection.tag + (groupSection.group.testing ? ".stopPing" : ".ping")
                        width: 32
                        height: 32
                        padding: 0
                        text: groupSection.group.testing ? "stop_circle" : "network_ping"
                        font.family: Theme.symbolFamily
                        font.pixelSize: 20
                        palette.buttonText: groupSection.group.testing ? Theme.error : Theme.onSurfaceVariant
                        background: Rectangle {
                            radius: width / 2
                            color: Theme.onSurfaceVariant
                            opacity: parent.down ? 0.14 : parent.hovered ? 0.07 : 0
                        }
                        ToolTip.delay: 600
                        ToolTip.visible: hovered
                        ToolTip.text: groupSection.group.testing ? Strings.stopPingTooltip : Strings.pingAll
                        Accessible.name: ToolTip.text
                        onClicked: groupSection.group.testing
                                   ? root.viewModel.stopPingGroup(groupSection.group.key)
                                   : root.viewModel.pingGroup(groupSection.group.key)
                    }

                    Item {
                        width: 32
                        height: 32
                        visible: !groupSection.group.manual

                        ToolButton {
                            objectName: groupSection.tag + ".refresh"
                            anchors.fill: parent
                            visible: !groupSection.group.refreshing
                            padding: 0
                            text: "refresh"
                            font.family: Theme.symbolFamily
                            font.pixelSize: 20
                            palette.buttonText: Theme.onSurfaceVariant
                            background: Rectangle {
                                radius: width / 2
                                color: Theme.onSurfaceVariant
                                opacity: parent.down ? 0.14 : parent.hovered ? 0.07 : 0
                            }
                            ToolTip.delay: 600
                            ToolTip.visible: hovered
                            ToolTip.text: Strings.refresh
                            Accessible.name: Strings.refresh
                            onClicked: root.viewModel.refresh(groupSection.group.key)
                        }
                        // Made only while it turns: a spinner per header costs more than the rest
                        // of the header.
                        Loader {
                            anchors.centerIn: parent
                            active: groupSection.group.refreshing
                            sourceComponent: BusyIndicator {
                                objectName: groupSection.tag + ".refreshing"
                                width: 20
                                height: 20
                                padding: 0
                                running: true
                            }
                        }
                    }

                    ToolButton {
                        objectName: groupSection.tag + ".expand"
                        width: 32
                        height: 32
                        padding: 0
                        text: "expand_more"
                        font.family: Theme.symbolFamily
                        font.pixelSize: 22
                        palette.buttonText: Theme.onSurfaceVariant
                        background: Rectangle {
                            radius: width / 2
                            color: Theme.onSurfaceVariant
                            opacity: parent.down ? 0.14 : parent.hovered ? 0.07 : 0
                        }
                        rotation: groupSection.group.expanded ? 180 : 0
                        Behavior on rotation { NumberAnimation { duration: 200 } }
                        ToolTip.delay: 600
                        ToolTip.visible: hovered
                        ToolTip.text: groupSection.group.expandTooltip
                        Accessible.name: groupSection.group.expandTooltip
                        onClicked: root.viewModel.toggle(groupSection.group.key)
                    }
                }

                // The progress or outcome of the group's latency test.
                Item {
                    x: 26
                    width: groupSection.width - 52
                    height: visible ? (groupSection.group.statusRunning ? 26 : 22) : 0
                    visible: groupSection.group.statusVisible

                    Row {
                        spacing: 6
                        height: 20

                        Loader {
                            anchors.verticalCenter: parent.verticalCenter
                            active: groupSection.group.statusRunning
                            visible: active
                            sourceComponent: BusyIndicator {
                                objectName: groupSection.tag + ".pinging"
                                width: 14
                                height: 14
                                padding: 0
                                running: true
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !groupSection.group.statusRunning
                            text: "check_circle"
                            font.family: Theme.symbolFamily
                            font.pixelSize: 14
                            color: groupSection.group.statusGood ? Theme.goodState : Theme.onSurfaceVariant
                        }
                        Text {
                            objectName: groupSection.tag + ".pingStatus"
                            anchors.verticalCenter: parent.verticalCenter
                            text: groupSection.group.statusText
                            textFormat: Text.PlainText
                            font.family: Theme.bodySmall.family
                            font.pixelSize: 12
                            color: !groupSection.group.statusRunning && groupSection.group.statusGood
                                   ? Theme.goodState : Theme.onSurfaceVariant
                        }
                    }
                    Rectangle {
                        objectName: groupSection.tag + ".progress"
                        y: 22
                        width: parent.width
                        height: 3
                        radius: 1.5
                        visible: groupSection.group.statusRunning
                        color: Theme.faded(Theme.primary, 0.15)
                        Rectangle {
                            width: parent.width * groupSection.group.statusProgress
                            height: parent.height
                            radius: parent.radius
                            color: Theme.primary
                        }
                    }
                }

                // The servers, made only while the group is expanded or fading out, so collapsed
                // groups cost only their header. The height follows the fade both ways, so the
                // rows fade out in place instead of vanishing with the collapse.
                Loader {
                    id: bodyLoader
                    x: 12
                    width: groupSection.width - 24
                    active: groupSection.group.expanded || opacity > 0
                    visible: active
                    clip: opacity < 1
                    opacity: groupSection.group.expanded ? 1 : 0
                    height: item ? Math.round(item.implicitHeight * opacity) : 0
                    Behavior on opacity { NumberAnimation { duration: 220 } }
                    sourceComponent: bodyComponent
                }

                Component {
                    id: bodyComponent

                    Column {
                        id: body
                        width: bodyLoader.width
                        bottomPadding: 8

                        HomeFastestServerRow {
                            objectName: groupSection.tag + ".fastest"
                            width: body.width
                            visible: groupSection.group.hasFastest
                            name: groupSection.group.fastestName
                            country: groupSection.group.fastestCountry
                            latencyText: groupSection.group.fastestLatencyText
                            selected: groupSection.group.fastestSelected
                            onTapped: root.viewModel.select(groupSection.group.fastestId)
                        }

                        // Up to the limit every row sits in the page's own scroll area.
                        Repeater {
                            model: groupSection.group.overLimit ? null : groupSection.group.rows
                            delegate: HomeServerRow {
                                objectName: "home.row." + model.serverId
                                width: body.width
                                name: model.name
                                subtitle: model.subtitle
                                country: model.country
                                latencyText: model.latencyText
                                latencyTone: model.latencyTone
                                selected: model.selected
                                deletable: model.deletable
                                deleteTooltip: root.viewModel.deleteTooltip
                                onTapped: root.viewModel.select(model.serverId)
                                onDeleteRequested: root.viewModel.deleteServer(model.serverId)
                            }
                        }

                        Text {
                            objectName: groupSection.tag + ".scrollHint"
                            x: 16
                            width: body.width - 32
                            visible: groupSection.group.overLimit
                            topPadding: 4
                            bottomPadding: 4
                            text: groupSection.group.scrollHint
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Theme.bodySmall.family
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }

                        // Above the limit the others scroll in a box of their own, which makes rows only
                        // as they come into view.
                        ListView {
                            id: bigList
                            objectName: groupSection.tag + ".list"
                            width: body.width
                            visible: groupSection.group.overLimit
                            height: Math.max(220, Math.min(560, 0.52 * (root.Window.height > 0
                                                                        ? root.Window.height : 800)))
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            cacheBuffer: 0
                            model: groupSection.group.overLimit ? groupSection.group.rows : null
                            ScrollBar.vertical: ScrollBar {
                                policy: ScrollBar.AlwaysOn
                            }
                            delegate: HomeServerRow {
                                objectName: "home.row." + model.serverId
                                width: bigList.width - 10
                                name: model.name
                                subtitle: model.subtitle
                                country: model.country
                                latencyText: model.latencyText
                                latencyTone: model.latencyTone
                                selected: model.selected
                                deletable: model.deletable
                                deleteTooltip: root.viewModel.deleteTooltip
                                onTapped: root.viewModel.select(model.serverId)
                                onDeleteRequested: root.viewModel.deleteServer(model.serverId)
                            }
                        }
                    }
            }
            }
        }
    }
}
