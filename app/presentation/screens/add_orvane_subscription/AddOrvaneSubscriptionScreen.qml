import QtQuick
import QtQuick.Controls
import Orvane

// Import by the product's subscription code: the code field, paste and submit; after a success
// the import flash covers the page under the app bar and the page moves on to the profiles.
Rectangle {
    id: screen
    objectName: "AddOrvaneSubscriptionScreen"

    required property QtObject viewModel

    color: Theme.pageBackground

    Connections {
        target: screen.viewModel
        function onGoRequested(location) { AppRouter.go(location) }
        function onBackRequested(fallback) { if (!AppRouter.back()) AppRouter.go(fallback) }
    }

    Item {
        id: appBar
        width: parent.width
        height: Theme.appBarHeight

        ToolButton {
            id: backButton
            objectName: "addOrvane.back"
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
            objectName: "addOrvane.title"
            anchors.left: backButton.right
            anchors.leftMargin: Theme.appBarTitleSpacing
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: screen.viewModel.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.titleLarge
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 16
            color: Theme.onSurface
        }
    }

    Flickable {
        id: body
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: content.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            x: 16
            y: 16
            width: body.width - 32
            spacing: 12

            Text {
                text: screen.viewModel.codeLabel
                textFormat: Text.PlainText
                font: Theme.labelLarge
                color: codeField.activeFocus ? Theme.primary : Theme.onSurfaceVariant
            }

            Rectangle {
                id: fieldFrame
                readonly property real lineHeight: codeMetrics.height
                width: parent.width
                // Four lines at least, eight at most; longer codes scroll inside.
                height: Math.min(Math.max(codeField.contentHeight, 4 * lineHeight), 8 * lineHeight)
                        + 2 * Theme.fieldPadding
                radius: Theme.fieldRadius
                color: "transparent"
                border.width: codeField.activeFocus ? Theme.fieldFocusedOutlineWidth
                                                    : Theme.fieldOutlineWidth
                border.color: codeField.activeFocus ? Theme.primary : Theme.fieldOutline

                FontMetrics {
                    id: codeMetrics
                    font: codeField.font
                }

                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 1

                    TextArea {
                        id: codeField
                        objectName: "addOrvane.code"
                        padding: Theme.fieldPadding - 1
                        wrapMode: TextEdit.WrapAnywhere
                        font: Theme.bodyLarge
                        color: Theme.onSurface
                        selectByMouse: true
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                          | Qt.ImhSensitiveData
                        background: null
                        text: screen.viewModel.code
                        onTextChanged: screen.viewModel.code = text
                        // The field's "done": Ctrl+Enter; a plain Enter starts a new line.
                        Keys.onPressed: (event) => {
                            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                    && (event.modifiers & Qt.ControlModifier)) {
                                event.accepted = true
                                screen.viewModel.submit()
                            }
                        }
                    }
                }
            }

            Button {
                id: pasteButton
                objectName: "addOrvane.paste"
                enabled: !screen.viewModel.busy
                implicitHeight: 40
                leftPadding: 14
                rightPadding: 16
                contentItem: Row {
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
                background: Rectangle {
                    radius: Theme.buttonRadius
                    color: pasteButton.down ? Theme.faded(Theme.primary, 0.12)
                                            : Theme.faded(Theme.primary, 0.06)
                    border.width: 1
                    border.color: Theme.outlineVariant
                }
                onClicked: screen.viewModel.paste()
            }

            Button {
                id: submitButton
                objectName: "addOrvane.submit"
                width: parent.width
                implicitHeight: Theme.buttonMinimumHeight
                enabled: !screen.viewModel.busy
                contentItem: Item {
                    implicitHeight: 24
                    Text {
                        anchors.centerIn: parent
                        visible: !screen.viewModel.busy
                        text: screen.viewModel.submitLabel
                        textFormat: Text.PlainText
                        font: Theme.buttonLabel
                        color: Theme.onPrimary
                    }
                    BusyIndicator {
                        objectName: "addOrvane.spinner"
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        visible: screen.viewModel.busy
                        running: visible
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
        }
    }

    Loader {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: screen.viewModel.flashShown
        sourceComponent: ImportSuccessFlash {
            serverCount: screen.viewModel.importedCount
            title: screen.viewModel.flashTitle
            onCompleted: screen.viewModel.flashFinished()
        }
    }
}
