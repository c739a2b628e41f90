import QtQuick
import QtQuick.Controls
import Orvane

// The Profiles tab: the app bar with the add button, then by the subscription list's state a
// spinner, the error, the empty view or the cards (subscriptions in list order, then the manual
// card), and the extended add button once the list has a value. Everything shown comes from the
// view model.
Rectangle {
    id: page

    required property QtObject viewModel

    objectName: "ProfilesScreen"
    color: Theme.pageBackground

    Connections {
        target: page.viewModel
        function onNavigateRequested(location) {
            if (AppRouter)
                AppRouter.go(location)
        }
    }

    // --- app bar ---
    Item {
        id: appBar
        objectName: "profiles.appBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Theme.appBarHeight

        Text {
            objectName: "profiles.title"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: page.viewModel.title
            textFormat: Text.PlainText
            font.family: Theme.titleLarge.family
            font.pixelSize: Theme.titleLarge.pixelSize
            font.weight: Font.Bold
            color: Theme.onSurface
        }
        ProfilesIconButton {
            objectName: "profiles.add"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            symbol: "add"
            symbolSize: 24
            tint: Theme.onSurface
            tooltip: page.viewModel.addText
            onClicked: addMenu.open()
        }
    }

    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom

        BusyIndicator {
            objectName: "profiles.loading"
            anchors.centerIn: parent
            visible: page.viewModel.state === "loading"
            running: visible
        }

        Text {
            objectName: "profiles.error"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: page.viewModel.state === "error"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.viewModel.errorText
            textFormat: Text.PlainText
            font: Theme.bodyMedium
            color: Theme.error
        }

        // --- the empty view ---
        Column {
            objectName: "profiles.empty"
            anchors.centerIn: parent
            width: parent.width - 64
            visible: page.viewModel.state === "empty"
            spacing: 12

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 88
                height: 88
                radius: 44
                color: Theme.faded(Theme.primary, 0.12)

                Text {
                    anchors.centerIn: parent
                    text: "layers"
                    font.family: Theme.symbolFamily
                    font.pixelSize: 44
                    color: Theme.primary
                }
            }
            Text {
                objectName: "profiles.empty.title"
                width: parent.width
                topPadding: 4
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.viewModel.emptyTitle
                textFormat: Text.PlainText
                font.family: Theme.titleMedium.family
                font.pixelSize: Theme.titleMedium.pixelSize
                font.weight: Font.Bold
                color: Theme.onSurface
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.viewModel.emptyHint
                textFormat: Text.PlainText
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }
            Item {
                width: parent.width
                height: 4
            }
            Rectangle {
                objectName: "profiles.empty.add"
                anchors.horizontalCenter: parent.horizontalCenter
                width: emptyAddRow.implicitWidth + 40
                height: 44
                radius: 22
                color: emptyAddArea.pressed ? Qt.darker(Theme.primary, 1.1) : Theme.primary
                Accessible.role: Accessible.Button
                Accessible.name: page.viewModel.addText

                Row {
                    id: emptyAddRow
                    anchors.centerIn: parent
                    spacing: 8

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "add"
                        font.family: Theme.symbolFamily
                        font.pixelSize: 20
                        color: Theme.onPrimary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.viewModel.addText
                        textFormat: Text.PlainText
                        font: Theme.buttonLabel
                        color: Theme.onPrimary
                    }
                }
                MouseArea {
                    id: emptyAddArea
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: addMenu.open()
                }
            }
        }

        // --- the cards: built only near the viewport ---
        ListView {
            id: list
            objectName: "profiles.list"
            anchors.fill: parent
            visible: page.viewModel.state === "list"
            clip: true
            spacing: 12
            topMargin: 4
            cacheBuffer: 400
            model: visible ? page.viewModel.cards : []

            delegate: Item {
                id: slot
                required property var modelData
                width: list.width
                height: cardView.height

                ProfilesSubscriptionCard {
                    id: cardView
                    x: 12
                    width: slot.width - 24
                    card: slot.modelData
                    viewModel: page.viewModel
                }
            }

            footer: Item {
                width: list.width
                // 100 px free under the last card, so the floating button never hides it.
                height: manualLoader.height + (manualLoader.active ? list.spacing : 0) + 100

                Loader {
                    id: manualLoader
                    x: 12
                    y: list.count > 0 && active ? list.spacing : 0
                    width: parent.width - 24
                    active: page.viewModel.manualCard !== null
                    sourceComponent: ProfilesManualCard {
                        card: page.viewModel.manualCard
                        viewModel: page.viewModel
                    }
                }
            }
        }
    }

    // --- the extended add button ---
    Rectangle {
        objectName: "profiles.fab"
        visible: page.viewModel.showAddButton
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: fabRow.implicitWidth + 40
        height: 56
        radius: 16
        color: fabArea.pressed ? Qt.darker(Theme.primaryContainer, 1.08) : Theme.primaryContainer
        Accessible.role: Accessible.Button
        Accessible.name: page.viewModel.addText

        Row {
            id: fabRow
            anchors.centerIn: parent
            spacing: 10

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "add"
                font.family: Theme.symbolFamily
                font.pixelSize: 24
                color: Theme.onPrimaryContainer
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: page.viewModel.addText
                textFormat: Text.PlainText
                font: Theme.buttonLabel
                color: Theme.onPrimaryContainer
            }
        }
        MouseArea {
            id: fabArea
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: addMenu.open()
        }
    }

    AddSubscriptionMenu {
        id: addMenu
        namePrefix: "profiles"
        width: page.width
        serverLabel: page.viewModel.addServerLabel
        onAddServer: page.viewModel.addServer()
        onAddOrvane: page.viewModel.addOrvaneSubscription()
    }
}
