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

        delegate: Column {
            id: section

            required property QtObject modelData
            readonly property QtObject group: modelData
            readonly property string tag: "home.group." + (group.manual ? "manual" : group.key)

            width: root.width

            // A plain header that stands in for the shared subscription group header; the
            // shared one replaces it as it is, with the same actions.
            Item {
                width: section.width
                height: 48

                MouseArea {
                    objectName: section.tag + ".title"
                    anchors.left: parent.left
                    anchors.right: actions.left
                    height: parent.height
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.viewModel.toggle(section.group.key)

                    Text {
                        id: groupIcon
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: section.group.manual ? "edit_note" : "cloud_queue"
                        font.family: Theme.symbolFamily
                        font.pixelSize: 20
                        color: Theme.primary
                    }
                    Text {
                        id: groupName
                        objectName: section.tag + ".name"
                        anchors.left: groupIcon.right
                        anchors.leftMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - x - countBadge.width - 16)
                        text: section.group.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Theme.titleSmall.family
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: Theme.onSurface
                    }
                    Rectangle {
                        id: countBadge
                        anchors.left: groupName.right
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: countText.implicitWidth + 14
                        height: 20
                        radius: 10
                        color: Theme.faded(Theme.primary, 0.12)
                        Text {
                            id: countText
                            objectName: section.tag + ".count"
                            anchors.centerIn: parent
                            text: section.group.serverCount
                            textFormat: Text.PlainText
                            font.family: Theme.labelSmall.family
                            font.pixelSize: 11
                            font.weight: Font.Bold
                            color: Theme.primary
                        }
                    }
                }

                Row {
                    id: actions
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2

                    Item {
                        width: 36
                        height: 36
                        visible: !section.group.manual

                        ToolButton {
                            objectName: section.tag + ".refresh"
                            anchors.fill: parent
                            visible: !section.group.refreshing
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
                            onClicked: root.viewModel.refresh(section.group.key)
                        }
                        BusyIndicator {
                            objectName: section.tag + ".refreshing"
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            padding: 0
                            visible: section.group.refreshing
                            running: visible
                        }
                    }

                    ToolButton {
                        objectName: section.tag + ".expand"
                        width: 36
                        height: 36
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
                        rotation: section.group.expanded ? 180 : 0
                        Behavior on rotation { NumberAnimation { duration: 200 } }
                        ToolTip.delay: 600
                        ToolTip.visible: hovered
                        ToolTip.text: section.group.expandTooltip
                        Accessible.name: section.group.expandTooltip
                        onClicked: root.viewModel.toggle(section.group.key)
                    }
                }
            }

            // The progress or outcome of the group's latency test.
            Item {
                x: 16
                width: section.width - 32
                height: visible ? (section.group.statusRunning ? 26 : 22) : 0
                visible: section.group.statusVisible

                Row {
                    spacing: 6
                    height: 20

                    BusyIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        padding: 0
                        visible: section.group.statusRunning
                        running: visible
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !section.group.statusRunning
                        text: "check_circle"
                        font.family: Theme.symbolFamily
                        font.pixelSize: 14
                        color: section.group.statusGood ? Theme.goodState : Theme.onSurfaceVariant
                    }
                    Text {
                        objectName: section.tag + ".status"
                        anchors.verticalCenter: parent.verticalCenter
                        text: section.group.statusText
                        textFormat: Text.PlainText
                        font.family: Theme.bodySmall.family
                        font.pixelSize: 12
                        color: !section.group.statusRunning && section.group.statusGood
                               ? Theme.goodState : Theme.onSurfaceVariant
                    }
                }
                Rectangle {
                    y: 22
                    width: parent.width
                    height: 3
                    radius: 1.5
                    visible: section.group.statusRunning
                    color: Theme.faded(Theme.primary, 0.15)
                    Rectangle {
                        width: parent.width * section.group.statusProgress
                        height: parent.height
                        radius: parent.radius
                        color: Theme.primary
                    }
                }
            }

            // The servers, while the group is expanded.
            Column {
                id: body
                width: section.width
                visible: opacity > 0
                opacity: section.group.expanded ? 1 : 0
                height: section.group.expanded ? implicitHeight : 0
                Behavior on opacity { NumberAnimation { duration: 220 } }

                HomeFastestServerRow {
                    objectName: section.tag + ".fastest"
                    width: body.width
                    visible: section.group.hasFastest
                    name: section.group.fastestName
                    country: section.group.fastestCountry
                    latencyText: section.group.fastestLatencyText
                    selected: section.group.fastestSelected
                    onTapped: root.viewModel.select(section.group.fastestId)
                }

                // Up to the limit every row sits in the page's own scroll area.
                Repeater {
                    model: section.group.overLimit ? null : section.group.rows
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
                    objectName: section.tag + ".scrollHint"
                    x: 16
                    width: body.width - 32
                    visible: section.group.overLimit
                    topPadding: 4
                    bottomPadding: 4
                    text: section.group.scrollHint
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
                    objectName: section.tag + ".list"
                    width: body.width
                    visible: section.group.overLimit
                    height: Math.max(220, Math.min(560, 0.52 * (root.Window.height > 0
                                                                ? root.Window.height : 800)))
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    cacheBuffer: 0
                    model: section.group.overLimit ? section.group.rows : null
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
