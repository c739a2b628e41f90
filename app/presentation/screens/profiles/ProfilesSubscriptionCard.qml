import QtQuick
import QtQuick.Controls
import Orvane

// A subscription's card (ProfilesCard as `card`): the full group header with refresh, actions
// menu and expand button, and while open the servers below it — all at once up to the limit,
// else a hint and a bounded list that builds rows as they scroll into view.
Column {
    id: root

    required property QtObject card
    required property QtObject viewModel

    readonly property string prefix: "profiles.card." + card.cardId

    SubscriptionGroupChrome {
        width: root.width
        header: root.card.header
        expanded: root.card.expanded
        compact: false
        namePrefix: root.prefix
        onToggle: root.viewModel.toggle(root.card.cardId)

        Item {
            width: 36
            height: 36

            BusyIndicator {
                objectName: root.prefix + ".spinner"
                anchors.centerIn: parent
                width: 20
                height: 20
                padding: 0
                visible: root.card.refreshing
                running: visible
            }
            ProfilesIconButton {
                objectName: root.prefix + ".refresh"
                visible: !root.card.refreshing
                symbol: "refresh"
                tooltip: root.viewModel.refreshTooltip
                onClicked: root.viewModel.refresh(root.card.cardId)
            }
        }
        ProfilesIconButton {
            id: menuButton
            objectName: root.prefix + ".menu"
            symbol: "more_vert"
            tooltip: root.viewModel.actionsTooltip
            onClicked: menu.open()

            Popup {
                id: menu
                objectName: root.prefix + ".menu.popup"
                y: menuButton.height
                x: menuButton.width - width
                width: 230
                padding: 0
                topPadding: 6
                bottomPadding: 6
                modal: false
                closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
                background: Rectangle {
                    radius: 12
                    color: Theme.surfaceContainer
                    border.width: 1
                    border.color: Theme.outlineVariant
                }

                contentItem: Column {
                    Repeater {
                        model: root.card.menuEntries

                        Rectangle {
                            id: entry
                            required property var modelData
                            readonly property color tone: modelData.danger ? Theme.error
                                                                           : Theme.onSurface
                            objectName: root.prefix + ".menu." + modelData.action
                            width: menu.width
                            height: 48
                            color: entryArea.pressed ? Theme.faded(Theme.onSurface, 0.08)
                                                     : "transparent"

                            Row {
                                anchors.left: parent.left
                                anchors.leftMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 12

                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: entry.modelData.icon
                                    font.family: Theme.symbolFamily
                                    font.pixelSize: 20
                                    color: entry.modelData.danger ? Theme.error
                                                                  : Theme.onSurfaceVariant
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: entry.modelData.label
                                    textFormat: Text.PlainText
                                    font: Theme.bodyMedium
                                    color: entry.tone
                                }
                            }
                            MouseArea {
                                id: entryArea
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: {
                                    menu.close()
                                    root.viewModel.choose(root.card.cardId, entry.modelData.action)
                                }
                            }
                        }
                    }
                }
            }
        }
        ProfilesIconButton {
            objectName: root.prefix + ".expand"
            symbol: root.card.expanded ? "keyboard_arrow_up" : "keyboard_arrow_down"
            tooltip: root.card.expandTooltip
            onClicked: root.viewModel.toggle(root.card.cardId)
        }
    }

    // The open card's servers, continuing the header.
    Rectangle {
        id: body
        objectName: root.prefix + ".body"
        visible: root.card.expanded
        width: root.width
        height: visible ? bodyColumn.implicitHeight + 8 : 0
        radius: 20
        color: Theme.cardColor

        // Square upper corners: the header goes on above.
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
            id: bodyColumn
            width: parent.width
            topPadding: 4

            Text {
                objectName: root.prefix + ".empty"
                visible: root.card.emptyText.length > 0
                x: 16
                width: parent.width - 32
                topPadding: 12
                bottomPadding: 12
                text: root.card.emptyText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }

            Loader {
                width: parent.width
                active: root.card.expanded && !root.card.overLimit
                visible: active
                sourceComponent: Column {
                    Repeater {
                        model: root.card.rows

                        ProfilesServerRow {
                            width: root.width
                        }
                    }
                }
            }

            Loader {
                width: parent.width
                active: root.card.expanded && root.card.overLimit
                visible: active
                sourceComponent: Column {
                    Text {
                        objectName: root.prefix + ".scrollHint"
                        x: 16
                        width: root.width - 32
                        topPadding: 10
                        bottomPadding: 6
                        text: root.card.scrollHint
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.bodySmall
                        color: Theme.onSurfaceVariant
                    }
                    ListView {
                        objectName: root.prefix + ".list"
                        width: root.width
                        height: root.viewModel.overflowBoxHeight(
                                    Window.window ? Window.window.height : 800)
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: root.card.rows
                        delegate: ProfilesServerRow {
                            width: ListView.view.width - 10
                        }
                        ScrollBar.vertical: ScrollBar {
                            policy: ScrollBar.AlwaysOn
                        }
                    }
                }
            }
        }
    }
}
