import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Orvane

// The Home tab: the app bar, the power button with the connection's status under it, and the
// scroll area that holds the servers. Everything shown comes from the view model.
Rectangle {
    id: page

    required property QtObject viewModel

    objectName: "HomeScreen"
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
        objectName: "home.appBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Theme.appBarHeight

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Text {
                objectName: "home.title"
                anchors.verticalCenter: parent.verticalCenter
                text: "Orvane"
                textFormat: Text.PlainText
                font.family: Theme.titleLarge.family
                font.pixelSize: Theme.titleLarge.pixelSize
                font.weight: Font.ExtraBold
                font.letterSpacing: -0.5
                color: Theme.onSurface
            }
            Rectangle {
                id: badge
                objectName: "home.betaBadge"
                anchors.verticalCenter: parent.verticalCenter
                width: badgeText.implicitWidth + 14
                height: badgeText.implicitHeight + 6
                radius: 8
                color: Theme.faded(Theme.primary, 0.12)
                border.width: 1
                border.color: Theme.faded(Theme.primary, 0.45)
                Accessible.role: Accessible.Button
                Accessible.name: "BETA"

                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: "BETA"
                    textFormat: Text.PlainText
                    font.family: Theme.labelSmall.family
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    font.letterSpacing: 0.6
                    color: Theme.primary
                }
                TapHandler {
                    onTapped: betaDialog.open()
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Item {
                id: addButton
                objectName: "home.add"
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                Accessible.role: Accessible.Button
                Accessible.name: page.viewModel.addTooltip

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Theme.onSurface
                    opacity: addArea.pressed ? 0.08 : 0
                }
                Text {
                    anchors.centerIn: parent
                    text: "add_circle_outline"
                    font.family: Theme.symbolFamily
                    font.pixelSize: 24
                    color: Theme.onSurface
                }
                MouseArea {
                    id: addArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: addSheet.open()
                }
                ToolTip.visible: addArea.containsMouse
                ToolTip.text: page.viewModel.addTooltip
                ToolTip.delay: 600
            }
            LanguageSwitcherButton {
                objectName: "home.language"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    // --- power section ---
    Column {
        id: powerSection
        objectName: "home.powerSection"
        anchors.top: appBar.bottom
        anchors.topMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - 32
        spacing: 10

        Item {
            id: powerFrame
            anchors.horizontalCenter: parent.horizontalCenter
            width: 100
            height: 100

            readonly property string look: page.viewModel.look
            readonly property color circleColor: look === "connected" ? Theme.goodState
                                               : look === "ready" ? Theme.primary
                                               : look === "busy" ? Theme.surfaceContainerHighest
                                               : Theme.surfaceContainerHigh
            readonly property color glowColor: look === "connected"
                                               ? Theme.faded(Theme.goodState, 0.45)
                                               : look === "ready" ? Theme.faded(Theme.primary, 0.30)
                                               : "transparent"
            readonly property real glowBlur: look === "connected" ? 44 : 24
            readonly property real glowSpread: look === "connected" ? 6 : 2

            RectangularGlow {
                objectName: "home.power.glow"
                anchors.centerIn: parent
                width: 100 + 2 * powerFrame.glowSpread
                height: width
                cornerRadius: width / 2 + glowRadius
                glowRadius: powerFrame.glowBlur / 2
                spread: 0.2
                color: powerFrame.glowColor
                Behavior on color { ColorAnimation { duration: 400; easing.type: Easing.InOutQuad } }
                Behavior on glowRadius { NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }
                Behavior on width { NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }
            }
            Rectangle {
                id: circle
                objectName: "home.power"
                anchors.fill: parent
                radius: width / 2
                color: powerFrame.circleColor
                Behavior on color { ColorAnimation { duration: 400; easing.type: Easing.InOutQuad } }
                Accessible.role: Accessible.Button
                Accessible.name: page.viewModel.statusText

                Text {
                    objectName: "home.power.symbol"
                    anchors.centerIn: parent
                    visible: !page.viewModel.spinning
                    text: "power_settings_new"
                    font.family: Theme.symbolFamily
                    font.pixelSize: 42
                    color: "white"
                }
                Canvas {
                    id: spinner
                    objectName: "home.power.spinner"
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    visible: page.viewModel.spinning
                    readonly property color stroke: Theme.onSurface
                    onStrokeChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.lineWidth = 3
                        ctx.lineCap = "round"
                        ctx.strokeStyle = stroke
                        ctx.beginPath()
                        ctx.arc(16, 16, 13, 0, Math.PI * 1.5)
                        ctx.stroke()
                    }
                    RotationAnimator on rotation {
                        running: spinner.visible
                        from: 0
                        to: 360
                        duration: 900
                        loops: Animation.Infinite
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.viewModel.tapPower()
                }
            }
        }

        Text {
            objectName: "home.status"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.viewModel.statusText
            textFormat: Text.PlainText
            font.family: Theme.titleMedium.family
            font.pixelSize: Theme.titleMedium.pixelSize
            font.weight: Font.DemiBold
            color: page.viewModel.statusTone === "busy" ? Theme.busyState
                 : page.viewModel.statusTone === "good" ? Theme.goodState
                 : Theme.onSurfaceVariant
        }
        Text {
            objectName: "home.hint"
            visible: text.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.viewModel.hintText
            textFormat: Text.PlainText
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }
        Rectangle {
            objectName: "home.pill"
            visible: page.viewModel.pillText.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            width: pillRow.implicitWidth + 24
            height: pillRow.implicitHeight + 12
            radius: height / 2
            color: Theme.surfaceContainerHigh

            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 6

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "info_outline"
                    font.family: Theme.symbolFamily
                    font.pixelSize: 16
                    color: Theme.onSurfaceVariant
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.viewModel.pillText
                    textFormat: Text.PlainText
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }

    // --- servers ---
    Flickable {
        id: scroller
        objectName: "home.scroll"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: powerSection.bottom
        anchors.topMargin: 16
        anchors.bottom: parent.bottom
        clip: true
        // Always scrollable, even when the servers fit.
        contentHeight: Math.max(serverColumn.implicitHeight, height + 1)
        boundsBehavior: Flickable.DragAndOvershootBounds

        Column {
            id: serverColumn
            width: scroller.width

            // One block per subscription with its servers and the selection.
            Loader {
                objectName: "home.serverArea"
                width: parent.width
                active: page.viewModel.groups !== null
                sourceComponent: HomeServerGroups {
                    viewModel: page.viewModel.groups
                }
            }
            Item {
                width: parent.width
                height: 8
            }
        }
    }

    // --- the beta dialog ---
    Popup {
        id: betaDialog
        objectName: "home.beta.dialog"

        parent: Overlay.overlay
        modal: true
        anchors.centerIn: parent
        width: Math.min(420, (parent ? parent.width : 420) - 40)
        padding: 0
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

        Overlay.modal: Rectangle {
            color: Qt.rgba(0, 0, 0, 0.55)
        }
        background: Rectangle {
            color: Theme.surfaceContainerHigh
            radius: 24
        }

        contentItem: Column {
            spacing: 0

            Rectangle {
                id: header
                width: parent.width
                height: headerColumn.implicitHeight + 40
                radius: 24
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Qt.tint(Theme.surfaceContainerHigh, Theme.faded(Theme.primary, 0.22)) }
                    GradientStop { position: 1.0; color: Qt.tint(Theme.surfaceContainerHigh, Theme.faded(Theme.primary, 0.04)) }
                }

                // Square lower corners: the same gradient goes on over the rounded part (opaque
                // colours, so the two layers do not add up).
                Rectangle {
                    id: headerTail
                    readonly property real from: 0.22 - 0.18 * (header.height - height) / header.height
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: header.radius
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: Qt.tint(Theme.surfaceContainerHigh, Theme.faded(Theme.primary, headerTail.from)) }
                        GradientStop { position: 1.0; color: Qt.tint(Theme.surfaceContainerHigh, Theme.faded(Theme.primary, 0.04)) }
                    }
                }

                Column {
                    id: headerColumn
                    anchors.centerIn: parent
                    width: parent.width - 40
                    spacing: 8

                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 64
                        height: 64
                        radius: 18
                        color: Theme.faded(Theme.primary, 0.16)

                        Text {
                            anchors.centerIn: parent
                            text: "science"
                            font.family: Theme.symbolFamily
                            font.pixelSize: 34
                            color: Theme.primary
                        }
                    }
                    Text {
                        objectName: "home.beta.title"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: Strings.betaDialogTitle
                        textFormat: Text.PlainText
                        font.family: Theme.titleLarge.family
                        font.pixelSize: Theme.titleLarge.pixelSize
                        font.weight: Font.Bold
                        color: Theme.onSurface
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: Strings.betaDialogSubtitle
                        textFormat: Text.PlainText
                        font: Theme.bodyMedium
                        color: Theme.onSurfaceVariant
                    }
                }
            }

            Column {
                x: 20
                width: parent.width - 40
                topPadding: 16
                bottomPadding: 20
                spacing: 12

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: Strings.betaDialogBody
                    textFormat: Text.PlainText
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                }

                Repeater {
                    model: [
                        { symbol: "report_problem", tone: "#FFA726", text: Strings.betaDialogPointBugs },
                        { symbol: "support_agent", tone: "", text: Strings.betaDialogPointReport },
                        { symbol: "favorite", tone: "#EC407A", text: Strings.betaDialogPointThanks }
                    ]

                    Row {
                        id: bullet
                        required property var modelData
                        readonly property color accent: modelData.tone.length > 0
                                                        ? modelData.tone : Theme.primary
                        width: parent.width
                        spacing: 12

                        Rectangle {
                            width: 32
                            height: 32
                            radius: 10
                            color: Theme.faded(bullet.accent, 0.14)

                            Text {
                                anchors.centerIn: parent
                                text: bullet.modelData.symbol
                                font.family: Theme.symbolFamily
                                font.pixelSize: 18
                                color: bullet.accent
                            }
                        }
                        Text {
                            width: parent.width - 44
                            anchors.verticalCenter: parent.verticalCenter
                            wrapMode: Text.Wrap
                            text: bullet.modelData.text
                            textFormat: Text.PlainText
                            font: Theme.bodyMedium
                            color: Theme.onSurface
                        }
                    }
                }

                Row {
                    width: parent.width
                    topPadding: 4
                    spacing: 12

                    Rectangle {
                        objectName: "home.beta.openHelp"
                        width: (parent.width - parent.spacing) / 2
                        height: 46
                        radius: 14
                        color: helpArea.pressed ? Theme.faded(Theme.primary, 0.08) : "transparent"
                        border.width: 1
                        border.color: Theme.outline

                        Text {
                            anchors.centerIn: parent
                            width: parent.width - 16
                            horizontalAlignment: Text.AlignHCenter
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 11
                            text: Strings.betaDialogOpenHelp
                            textFormat: Text.PlainText
                            font: Theme.buttonLabel
                            color: Theme.primary
                        }
                        MouseArea {
                            id: helpArea
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                betaDialog.close()
                                page.viewModel.openHelp()
                            }
                        }
                    }
                    Rectangle {
                        objectName: "home.beta.gotIt"
                        width: (parent.width - parent.spacing) / 2
                        height: 46
                        radius: 14
                        color: gotItArea.pressed ? Qt.darker(Theme.primary, 1.1) : Theme.primary

                        Text {
                            anchors.centerIn: parent
                            width: parent.width - 16
                            horizontalAlignment: Text.AlignHCenter
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 11
                            text: Strings.gotIt
                            textFormat: Text.PlainText
                            font: Theme.buttonLabel
                            color: Theme.onPrimary
                        }
                        MouseArea {
                            id: gotItArea
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: betaDialog.close()
                        }
                    }
                }
            }
        }
    }

    // --- the add menu ---
    AddSubscriptionMenu {
        id: addSheet
        namePrefix: "home"
        width: page.width
        serverLabel: page.viewModel.addServerLabel
        onAddServer: page.viewModel.addServer()
        onAddOrvane: page.viewModel.addOrvaneSubscription()
    }
}
