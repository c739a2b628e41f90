import QtQuick
import QtQuick.Controls.Basic
import Orvane

// The bridges page: app bar with the bridge switch, the status banner with its test, the search
// and the grouped server list. Everything it shows comes from the view model.
Rectangle {
    id: page

    required property QtObject viewModel

    objectName: "bridges"
    color: Theme.pageBackground

    // The banner's colours by state, animated together.
    readonly property color bannerColor: viewModel.bannerState === "active" ? Theme.primaryContainer
                                       : viewModel.bannerState === "noServer" ? Theme.errorContainer
                                       : Theme.surfaceContainerHigh
    readonly property color bannerText: viewModel.bannerState === "active" ? Theme.onPrimaryContainer
                                      : viewModel.bannerState === "noServer" ? Theme.onErrorContainer
                                      : Theme.onSurface
    readonly property color bannerIcon: viewModel.bannerState === "noServer" ? Theme.error
                                                                             : Theme.onSurfaceVariant

    Item {
        id: appBar
        width: parent.width
        height: Theme.appBarHeight

        ToolButton {
            id: backButton
            objectName: "bridges.back"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 48
            height: 48
            contentItem: Text {
                text: "arrow_back"
                font.family: Theme.symbolFamily
                font.pixelSize: 24
                color: Theme.onSurface
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: width / 2
                color: Theme.onSurface
                opacity: backButton.down ? 0.12 : backButton.hovered ? 0.06 : 0
            }
            ToolTip.visible: hovered
            ToolTip.text: page.viewModel.backText
            Accessible.name: page.viewModel.backText
            onClicked: {
                if (!AppRouter.back())
                    AppRouter.go(page.viewModel.backFallback)
            }
        }

        Text {
            anchors.left: backButton.right
            anchors.leftMargin: Theme.appBarTitleSpacing
            anchors.right: switchLabel.left
            anchors.verticalCenter: parent.verticalCenter
            text: page.viewModel.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.titleLarge
            color: Theme.onSurface
        }

        Text {
            id: switchLabel
            objectName: "bridges.switchLabel"
            anchors.right: bridgeSwitch.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: page.viewModel.switchText
            textFormat: Text.PlainText
            font: Theme.labelLarge
            color: page.viewModel.bridgeEnabled ? Theme.primary : Theme.onSurfaceVariant
        }

        Switch {
            id: bridgeSwitch
            objectName: "bridges.switch"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            checkable: false
            checked: page.viewModel.bridgeEnabled
            padding: 0
            Accessible.name: page.viewModel.title
            onClicked: page.viewModel.setBridgeEnabled(!page.viewModel.bridgeEnabled)

            indicator: Rectangle {
                implicitWidth: 48
                implicitHeight: 28
                radius: height / 2
                color: bridgeSwitch.checked ? Theme.primary : Theme.surfaceContainerHighest
                border.width: bridgeSwitch.checked ? 0 : 2
                border.color: Theme.outline

                Rectangle {
                    x: bridgeSwitch.checked ? parent.width - width - 4 : 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: bridgeSwitch.checked ? 20 : 16
                    height: width
                    radius: width / 2
                    color: bridgeSwitch.checked ? Theme.onPrimary : Theme.outline

                    Behavior on x {
                        NumberAnimation {
                            duration: 150
                        }
                    }
                }
            }
        }
    }

    Item {
        id: body
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            objectName: "bridges.loading"
            anchors.centerIn: parent
            visible: page.viewModel.loading
            running: visible
        }

        Text {
            objectName: "bridges.error"
            anchors.centerIn: parent
            width: parent.width - 32
            visible: !page.viewModel.loading && page.viewModel.errorText !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.viewModel.errorText
            textFormat: Text.PlainText
            font: Theme.bodyMedium
            color: Theme.error
        }

        Item {
            id: content
            anchors.fill: parent
            visible: !page.viewModel.loading && page.viewModel.errorText === ""

            Column {
                id: top
                width: parent.width
                topPadding: 8
                spacing: 12

                Rectangle {
                    id: banner
                    objectName: "bridges.banner"
                    x: 16
                    width: parent.width - 32
                    height: Math.max(72, bannerTexts.implicitHeight + 24)
                    radius: Theme.cardRadius
                    color: page.bannerColor

                    Behavior on color {
                        ColorAnimation {
                            duration: 250
                        }
                    }

                    Item {
                        id: bannerIcon
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 28
                        height: 28

                        FlagImage {
                            id: bannerFlag
                            objectName: "bridges.banner.flag"
                            anchors.fill: parent
                            visible: page.viewModel.bannerState === "active" && known
                            code: page.viewModel.bannerFlag
                        }
                        Text {
                            anchors.centerIn: parent
                            visible: !bannerFlag.visible
                            text: page.viewModel.bannerState === "active" ? "public"
                                : page.viewModel.bannerState === "noServer" ? "warning" : "link_off"
                            font.family: Theme.symbolFamily
                            font.pixelSize: 26
                            color: page.bannerIcon

                            Behavior on color {
                                ColorAnimation {
                                    duration: 250
                                }
                            }
                        }
                    }

                    Column {
                        id: bannerTexts
                        anchors.left: bannerIcon.right
                        anchors.leftMargin: 12
                        anchors.right: bannerEnd.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2

                        Text {
                            objectName: "bridges.banner.title"
                            width: parent.width
                            text: page.viewModel.bannerTitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: Theme.titleSmall.family
                            font.pixelSize: Theme.titleSmall.pixelSize
                            font.weight: Font.Bold
                            color: page.bannerText

                            Behavior on color {
                                ColorAnimation {
                                    duration: 250
                                }
                            }
                        }
                        Text {
                            objectName: "bridges.banner.subtitle"
                            width: parent.width
                            text: page.viewModel.bannerSubtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            font: Theme.bodySmall
                            color: Theme.faded(page.bannerText, 0.75)

                            Behavior on color {
                                ColorAnimation {
                                    duration: 250
                                }
                            }
                        }
                    }

                    Row {
                        id: bannerEnd
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        visible: page.viewModel.bannerState === "active"
                        width: visible ? implicitWidth : 0

                        Rectangle {
                            objectName: "bridges.testing"
                            visible: page.viewModel.testing
                            width: 40
                            height: 28
                            radius: 14
                            color: Theme.faded(Theme.surface, 0.7)

                            BusyIndicator {
                                anchors.centerIn: parent
                                width: 20
                                height: 20
                                running: parent.visible
                            }
                        }

                        Rectangle {
                            visible: page.viewModel.tested && !page.viewModel.testing
                            width: resultText.implicitWidth + 16
                            height: 28
                            radius: 14
                            color: Theme.faded(resultText.color, 0.15)

                            Text {
                                id: resultText
                                objectName: "bridges.result"
                                anchors.centerIn: parent
                                text: page.viewModel.resultText
                                textFormat: Text.PlainText
                                font.family: Theme.labelLarge.family
                                font.pixelSize: Theme.labelLarge.pixelSize
                                font.weight: Font.Bold
                                color: page.viewModel.resultTone === "fast" ? "#43A047"
                                     : page.viewModel.resultTone === "medium" ? "#FB8C00" : Theme.error
                            }
                        }

                        Button {
                            id: testChip
                            objectName: "bridges.test"
                            visible: !page.viewModel.testing
                            height: 32
                            leftPadding: 10
                            rightPadding: 12
                            Accessible.name: page.viewModel.testText
                            onClicked: page.viewModel.testBridge()
                            contentItem: Row {
                                spacing: 4
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "network_check"
                                    font.family: Theme.symbolFamily
                                    font.pixelSize: 16
                                    color: Theme.primary
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: page.viewModel.testText
                                    textFormat: Text.PlainText
                                    font: Theme.chipLabel
                                    color: Theme.primary
                                }
                            }
                            background: Rectangle {
                                radius: 8
                                color: testChip.down ? Theme.faded(Theme.primary, 0.16) : Theme.surface
                                border.width: 1
                                border.color: Theme.outlineVariant
                            }
                        }
                    }
                }

                TextField {
                    id: search
                    objectName: "bridges.search"
                    visible: page.viewModel.hasServers
                    x: 16
                    width: parent.width - 32
                    leftPadding: 44
                    rightPadding: clearSearch.visible ? 44 : 12
                    placeholderText: page.viewModel.searchHint
                    placeholderTextColor: Theme.onSurfaceVariant
                    color: Theme.onSurface
                    font: Theme.bodyLarge
                    onTextChanged: page.viewModel.setQuery(text)
                    background: Rectangle {
                        implicitHeight: 48
                        radius: Theme.fieldRadius
                        color: Theme.surfaceContainerHigh
                        border.width: search.activeFocus ? Theme.fieldFocusedOutlineWidth : 0
                        border.color: Theme.primary
                    }

                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: "search"
                        font.family: Theme.symbolFamily
                        font.pixelSize: 22
                        color: Theme.onSurfaceVariant
                    }

                    ToolButton {
                        id: clearSearch
                        objectName: "bridges.search.clear"
                        visible: search.text !== ""
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40
                        contentItem: Text {
                            text: "close"
                            font.family: Theme.symbolFamily
                            font.pixelSize: 20
                            color: Theme.onSurfaceVariant
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Item {}
                        ToolTip.visible: hovered
                        ToolTip.text: page.viewModel.clearSearchText
                        Accessible.name: page.viewModel.clearSearchText
                        onClicked: search.clear()
                    }
                }
            }

            Column {
                objectName: "bridges.empty"
                visible: !page.viewModel.hasServers
                anchors.horizontalCenter: parent.horizontalCenter
                y: top.height + (parent.height - top.height - height) / 2
                width: parent.width - 48
                spacing: 8

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "layers"
                    font.family: Theme.symbolFamily
                    font.pixelSize: 56
                    color: Theme.onSurfaceVariant
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: page.viewModel.emptyTitle
                    textFormat: Text.PlainText
                    font: Theme.titleMedium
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
            }

            Text {
                objectName: "bridges.noResults"
                visible: page.viewModel.noResults
                width: parent.width - 32
                x: 16
                y: top.height + (parent.height - top.height - height) / 2
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.viewModel.noResultsText
                textFormat: Text.PlainText
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }

            ListView {
                id: list
                objectName: "bridges.list"
                visible: page.viewModel.hasServers && !page.viewModel.noResults
                anchors.top: top.bottom
                anchors.topMargin: 12
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                clip: true
                model: page.viewModel.rows
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                add: Transition {
                    NumberAnimation {
                        property: "opacity"
                        from: 0
                        to: 1
                        duration: 200
                    }
                }
                remove: Transition {
                    NumberAnimation {
                        property: "opacity"
                        to: 0
                        duration: 200
                    }
                }
                displaced: Transition {
                    NumberAnimation {
                        property: "y"
                        duration: 200
                        easing.type: Easing.OutCubic
                    }
                }

                delegate: BridgeListRow {
                    width: list.width
                    viewModel: page.viewModel
                }

                footer: Item {
                    width: 1
                    height: 16
                }
            }
        }
    }
}
