import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane

// The device-identifier consent before a subscription from an outside link is imported. Only
// its two buttons close it; it reports the answer to `request` (SubscriptionPrivacyRequest).
Popup {
    id: dialog
    objectName: "subscriptionPrivacyDialog"

    property QtObject request
    readonly property string chosenMode: modes.checkedButton ? modes.checkedButton.mode : ""

    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 32 : 420)
    padding: 20

    Overlay.modal: Rectangle {
        color: "transparent"
    }
    background: Rectangle {
        color: Theme.surfaceContainerHigh
        radius: 16
    }

    ButtonGroup {
        id: modes
    }

    contentItem: ColumnLayout {
        spacing: 12

        Text {
            Layout.fillWidth: true
            text: dialog.request ? dialog.request.title : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.titleLarge
            color: Theme.onSurface
        }
        Text {
            Layout.fillWidth: true
            text: dialog.request ? dialog.request.body : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
        }
        Text {
            Layout.fillWidth: true
            text: dialog.request ? dialog.request.footer : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }
        Text {
            Layout.fillWidth: true
            text: dialog.request ? dialog.request.hwidTitle : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.titleSmall
            color: Theme.onSurface
        }

        Repeater {
            model: dialog.request ? dialog.request.choices : []

            ColumnLayout {
                id: choice

                required property var modelData

                Layout.fillWidth: true
                spacing: 0

                RadioButton {
                    readonly property string mode: choice.modelData.mode

                    objectName: "privacyMode_" + mode
                    text: choice.modelData.label
                    font: Theme.bodyLarge
                    checked: dialog.request !== null && mode === dialog.request.initialMode
                    ButtonGroup.group: modes
                }
                Text {
                    Layout.fillWidth: true
                    leftPadding: 32
                    text: choice.modelData.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            Button {
                objectName: "privacyCancel"
                text: dialog.request ? dialog.request.cancelText : ""
                flat: true
                onClicked: dialog.request.cancel()
            }
            Button {
                objectName: "privacyAllow"
                text: dialog.request ? dialog.request.allowText : ""
                onClicked: dialog.request.allow(dialog.chosenMode)
            }
        }
    }
}
