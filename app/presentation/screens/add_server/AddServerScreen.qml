import QtQuick
import QtQuick.Controls
import Orvane

// The add page: the input card, paste and submit, the note of accepted formats and the
// subscription options with the compact device-parameters editor; after a subscription import
// the flash covers the page under the app bar.
Rectangle {
    id: screen
    objectName: "AddServerScreen"

    required property QtObject viewModel

    color: Theme.pageBackground

    Connections {
        target: screen.viewModel
        function onGoRequested(location) { AppRouter.go(location) }
        function onBackRequested(fallback) { if (!AppRouter.back()) AppRouter.go(fallback) }
    }

    // An outside link in the query imports once the page is on screen.
    Component.onCompleted: Qt.callLater(function() { screen.viewModel.start() })

    Item {
        id: appBar
        width: parent.width
        height: Theme.appBarHeight

        ToolButton {
            id: backButton
            objectName: "addServer.back"
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            enabled: !screen.viewModel.busy
            text: "arrow_back"
            font.family: Theme.symbolFamily
            font.pixelSize: 24
            Accessible.name: screen.viewModel.backTooltip
            ToolTip.visible: hovered
            ToolTip.text: screen.viewModel.backTooltip
            contentItem: Text {
                text: backButton.text
                font: backButton.font
                color: Theme.onSurface
                opacity: backButton.enabled ? 1 : 0.38
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 20
                color: backButton.hovered ? Theme.faded(Theme.onSurface, 0.08) : "transparent"
            }
            onClicked: screen.viewModel.back()
        }
        Text {
            objectName: "addServer.title"
            anchors.left: backButton.right
            anchors.leftMargin: Theme.appBarTitleSpacing
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: screen.viewModel.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.titleLarge
            color: Theme.onSurface
        }
    }

    AppScrollBody {
        id: body
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        leftInset: 16
        rightInset: 16
        topInset: 8
        bottomInset: 24

        Column {
            id: content
            width: parent.width
            spacing: 12

            // The input card.
            Rectangle {
                width: parent.width
                height: card.implicitHeight + 32
                radius: 16
                color: Theme.surfaceContainer
                border.width: 1
                border.color: Theme.outlineVariant

                Column {
                    id: card
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 12

                    Row {
                        width: parent.width
                        spacing: 12

                        Rectangle {
                            width: 40
                            height: 40
                            radius: 12
                            color: Theme.faded(Theme.primary, 0.12)
                            Text {
                                anchors.centerIn: parent
                                text: "link"
                                font.family: Theme.symbolFamily
                                font.pixelSize: 22
                                color: Theme.primary
                            }
                        }
                        Column {
                            width: parent.width - 52
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Text {
                                width: parent.width
                                text: screen.viewModel.inputLabel
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font: Theme.titleMedium
                                color: Theme.onSurface
                            }
                            Text {
                                width: parent.width
                                text: screen.viewModel.inputHint
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font: Theme.bodySmall
                                color: Theme.onSurfaceVariant
                            }
                        }
                    }

                    Rectangle {
                        id: fieldFrame
                        readonly property real lineHeight: inputMetrics.height
                        width: parent.width
                        // Five lines at least, ten at most; longer text scrolls inside.
                        height: Math.min(Math.max(inputField.contentHeight, 5 * lineHeight),
                                         10 * lineHeight) + 2 * Theme.fieldPadding
                        radius: Theme.fieldRadius
                        color: "transparent"
                        border.width: inputField.activeFocus ? Theme.fieldFocusedOutlineWidth
                                                             : Theme.fieldOutlineWidth
                        border.color: inputField.activeFocus ? Theme.primary : Theme.fieldOutline
                        opacity: inputField.enabled ? 1 : 0.6

                        FontMetrics {
                            id: inputMetrics
                            font: inputField.font
                        }

                        ScrollView {
                            anchors.fill: parent
                            anchors.margins: 1

                            TextArea {
                                id: inputField
                                objectName: "addServer.input"
                                padding: Theme.fieldPadding - 1
                                enabled: !screen.viewModel.busy
                                wrapMode: TextEdit.WrapAnywhere
                                font: Theme.bodyMedium
                                color: Theme.onSurface
                                placeholderText: screen.viewModel.placeholder
                                placeholderTextColor: Theme.faded(Theme.onSurfaceVariant, 0.7)
                                selectByMouse: true
                                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                                  | Qt.ImhMultiLine
                                background: null
                                text: screen.viewModel.input
                                onTextChanged: screen.viewModel.input = text
                            }
                        }
                    }
                }
            }

            Button {
                id: pasteButton
                objectName: "addServer.paste"
                width: parent.width
                implicitHeight: Theme.buttonMinimumHeight
                enabled: !screen.viewModel.busy
                contentItem: Item {
                    implicitHeight: 24
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        opacity: pasteButton.enabled ? 1 : 0.38
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "content_paste"
                            font.family: Theme.symbolFamily
                            font.pixelSize: 18
                            color: Theme.primary
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.viewModel.pasteLabel
                            textFormat: Text.PlainText
                            font: Theme.buttonLabel
                            color: Theme.primary
                        }
                    }
                }
                background: Rectangle {
                    radius: Theme.buttonRadius
                    color: pasteButton.down ? Theme.faded(Theme.primary, 0.12) : "transparent"
                    border.width: 1
                    border.color: Theme.outlineVariant
                }
                onClicked: screen.viewModel.paste()
            }

            Button {
                id: submitButton
                objectName: "addServer.submit"
                width: parent.width
                implicitHeight: Theme.buttonMinimumHeight
                enabled: !screen.viewModel.busy
                contentItem: Item {
                    implicitHeight: 24
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        // A small turning arc in the label's colour.
                        Item {
                            objectName: "addServer.spinner"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            visible: screen.viewModel.busy

                            Canvas {
                                id: arc
                                anchors.fill: parent
                                readonly property color stroke: Theme.onPrimary
                                onStrokeChanged: requestPaint()
                                onPaint: {
                                    const ctx = getContext("2d")
                                    ctx.reset()
                                    ctx.lineWidth = 2
                                    ctx.lineCap = "round"
                                    ctx.strokeStyle = stroke
                                    ctx.beginPath()
                                    ctx.arc(width / 2, height / 2, width / 2 - 1.5, 0, 1.5 * Math.PI)
                                    ctx.stroke()
                                }
                            }
                            RotationAnimation on rotation {
                                running: screen.viewModel.busy
                                from: 0
                                to: 360
                                duration: 900
                                loops: Animation.Infinite
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !screen.viewModel.busy
                            text: "add"
                            font.family: Theme.symbolFamily
                            font.pixelSize: 20
                            color: Theme.onPrimary
                        }
                        Text {
                            objectName: "addServer.submitLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.viewModel.submitLabel
                            textFormat: Text.PlainText
                            font: Theme.buttonLabel
                            color: Theme.onPrimary
                        }
                    }
                }
                background: Rectangle {
                    radius: Theme.buttonRadius
                    color: submitButton.down ? Qt.darker(Theme.primary, 1.1)
                                             : screen.viewModel.busy ? Theme.faded(Theme.primary, 0.6)
                                                                     : Theme.primary
                }
                onClicked: screen.viewModel.submit()
            }

            Text {
                objectName: "addServer.formats"
                width: parent.width
                text: screen.viewModel.formatsNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
            }

            // The subscription options.
            Rectangle {
                width: parent.width
                height: advancedHeader.height + advancedBody.height
                radius: 16
                color: Theme.surfaceContainer
                border.width: 1
                border.color: Theme.outlineVariant
                clip: true

                ItemDelegate {
                    id: advancedHeader
                    objectName: "addServer.advanced"
                    width: parent.width
                    height: 52
                    leftPadding: 16
                    rightPadding: 16
                    background: Rectangle {
                        radius: 16
                        color: advancedHeader.down ? Theme.faded(Theme.onSurface, 0.08)
                                                   : "transparent"
                    }
                    contentItem: Item {
                        Text {
                            id: tuneIcon
                            anchors.verticalCenter: parent.verticalCenter
                            text: "tune"
                            font.family: Theme.symbolFamily
                            font.pixelSize: 20
                            color: Theme.primary
                        }
                        Text {
                            anchors.left: tuneIcon.right
                            anchors.leftMargin: 12
                            anchors.right: arrow.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.viewModel.advancedLabel
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.titleSmall
                            color: Theme.onSurface
                        }
                        Text {
                            id: arrow
                            objectName: "addServer.advancedArrow"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: "expand_more"
                            font.family: Theme.symbolFamily
                            font.pixelSize: 22
                            color: Theme.onSurfaceVariant
                            rotation: screen.viewModel.advancedOpen ? 180 : 0
                            Behavior on rotation {
                                NumberAnimation { duration: 180 }
                            }
                        }
                    }
                    onClicked: screen.viewModel.toggleAdvanced()
                }

                Item {
                    id: advancedBody
                    anchors.top: advancedHeader.bottom
                    width: parent.width
                    height: screen.viewModel.advancedOpen ? editorView.implicitHeight + 16 : 0
                    clip: true
                    Behavior on height {
                        NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
                    }

                    SubscriptionDeviceParamsEditor {
                        id: editorView
                        objectName: "addServer.editor"
                        x: 16
                        width: parent.width - 32
                        visible: advancedBody.height > 0
                        editor: screen.viewModel.editor
                    }
                }
            }
        }
    }

    Loader {
        objectName: "addServer.flash"
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: screen.viewModel.flashShown
        sourceComponent: ImportSuccessFlash {
            serverCount: screen.viewModel.importedCount
            onCompleted: screen.viewModel.flashFinished()
        }
    }
}
