import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane

// The name of a new device preset. Only the two buttons answer; Enter in the field does not, so
// a name is never saved half-typed. Reports to `request` (SavePresetRequest).
Popup {
    id: dialog
    objectName: "savePresetDialog"

    property QtObject request

    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 32 : 420)
    padding: 20
    focus: true

    onOpened: nameField.forceActiveFocus()

    background: Rectangle {
        color: Theme.surfaceContainerHigh
        radius: 16
    }

    contentItem: ColumnLayout {
        spacing: 16

        Text {
            Layout.fillWidth: true
            text: dialog.request ? dialog.request.title : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.titleLarge
            color: Theme.onSurface
        }
        SettingsFieldLabel {
            Layout.fillWidth: true
            Layout.bottomMargin: -12
            text: dialog.request ? dialog.request.nameLabel : ""
        }
        TextField {
            id: nameField
            objectName: "savePresetDialog.name"
            Layout.fillWidth: true
            font: Theme.bodyLarge
            color: Theme.onSurface
            placeholderTextColor: Theme.onSurfaceVariant
            selectByMouse: true
            Accessible.name: dialog.request ? dialog.request.nameLabel : ""
            background: Rectangle {
                radius: Theme.fieldRadius
                color: "transparent"
                border.width: nameField.activeFocus ? Theme.fieldFocusedOutlineWidth : Theme.fieldOutlineWidth
                border.color: nameField.activeFocus ? Theme.primary : Theme.fieldOutline
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            Button {
                id: cancelButton
                objectName: "savePresetDialog.cancel"
                text: dialog.request ? dialog.request.cancelText : ""
                font: Theme.buttonLabel
                leftPadding: 16
                rightPadding: 16
                contentItem: Text {
                    text: cancelButton.text
                    textFormat: Text.PlainText
                    font: cancelButton.font
                    color: Theme.primary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: Theme.buttonMinimumHeight
                    radius: Theme.buttonRadius
                    color: Theme.primary
                    opacity: cancelButton.down ? 0.12 : cancelButton.hovered ? 0.06 : 0
                }
                onClicked: dialog.request.cancel()
            }
            Button {
                id: saveButton
                objectName: "savePresetDialog.save"
                text: dialog.request ? dialog.request.saveText : ""
                font: Theme.buttonLabel
                leftPadding: 20
                rightPadding: 20
                contentItem: Text {
                    text: saveButton.text
                    textFormat: Text.PlainText
                    font: saveButton.font
                    color: Theme.onPrimary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: Theme.buttonMinimumHeight
                    radius: Theme.buttonRadius
                    color: saveButton.down ? Qt.darker(Theme.primary, 1.1) : Theme.primary
                }
                onClicked: dialog.request.save(nameField.text)
            }
        }
    }
}
