import QtQuick
import QtQuick.Controls
import Orvane

// One subscription's device settings: the device-parameters editor in its full form between an
// app bar and a bottom bar with "Save".
Rectangle {
    id: page

    required property QtObject viewModel

    objectName: "subscriptionSettings"
    color: Theme.pageBackground

    Component.onCompleted: viewModel.router = AppRouter

    BusyIndicator {
        objectName: "subscriptionSettings.loading"
        anchors.centerIn: parent
        visible: page.viewModel.loading
        running: visible
    }

    Item {
        anchors.fill: parent
        visible: !page.viewModel.loading

        Item {
            id: appBar
            width: parent.width
            height: Theme.appBarHeight

            ToolButton {
                id: back
                objectName: "subscriptionSettings.back"
                x: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                text: "arrow_back"
                font.family: Theme.symbolFamily
                font.pixelSize: 24
                palette.buttonText: Theme.onSurface
                Accessible.name: page.viewModel.backText
                ToolTip.visible: hovered
                ToolTip.text: page.viewModel.backText
                onClicked: page.viewModel.leave()
                background: Rectangle {
                    radius: width / 2
                    color: Theme.onSurface
                    opacity: back.down ? 0.12 : back.hovered ? 0.06 : 0
                }
            }
            Text {
                objectName: "subscriptionSettings.title"
                x: back.x + back.width + 8
                width: parent.width - x - 16
                anchors.verticalCenter: parent.verticalCenter
                text: page.viewModel.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.titleLarge
                color: Theme.onSurface
            }
        }

        // Stands in for the shared scrolling page body until it exists.
        Flickable {
            id: body
            objectName: "subscriptionSettings.body"
            anchors.top: appBar.bottom
            anchors.bottom: bottomBar.top
            width: parent.width
            clip: true
            contentWidth: width
            contentHeight: editorView.height + 32
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            SubscriptionDeviceParamsEditor {
                id: editorView
                x: 16
                y: 16
                width: body.width - 32
                editor: page.viewModel.editor
            }
        }

        Rectangle {
            id: bottomBar
            anchors.bottom: parent.bottom
            width: parent.width
            height: save.height + 32
            color: Theme.pageBackground

            Button {
                id: save
                objectName: "subscriptionSettings.save"
                x: 16
                y: 16
                width: parent.width - 32
                height: Theme.buttonMinimumHeight
                enabled: !page.viewModel.saving
                text: page.viewModel.saveText
                Accessible.name: page.viewModel.saveText
                onClicked: page.viewModel.save()

                contentItem: Item {
                    Text {
                        anchors.centerIn: parent
                        visible: !page.viewModel.saving
                        text: save.text
                        textFormat: Text.PlainText
                        font: Theme.buttonLabel
                        color: Theme.onPrimary
                    }
                    BusyIndicator {
                        objectName: "subscriptionSettings.saveSpinner"
                        anchors.centerIn: parent
                        visible: page.viewModel.saving
                        running: visible
                        width: 20
                        height: 20
                        padding: 0
                    }
                }
                background: Rectangle {
                    radius: Theme.buttonRadius
                    color: save.enabled ? (save.down ? Qt.darker(Theme.primary, 1.1) : Theme.primary)
                                        : Theme.faded(Theme.primary, 0.6)
                }
            }
        }
    }
}
