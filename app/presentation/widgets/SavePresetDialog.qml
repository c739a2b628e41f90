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
        TextField {
            id: nameField
            objectName: "savePresetDialog.name"
            Layout.fillWidth: true
            placeholderText: dialog.request ? dialog.request.nameLabel : ""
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
                objectName: "savePresetDialog.cancel"
                text: dialog.request ? dialog.request.cancelText : ""
                flat: true
                onClicked: dialog.request.cancel()
            }
            Button {
                objectName: "savePresetDialog.save"
                text: dialog.request ? dialog.request.saveText : ""
                highlighted: true
                onClicked: dialog.request.save(nameField.text)
            }
        }
    }
}
