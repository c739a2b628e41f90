import QtQuick
import QtQuick.Controls
import Orvane

// The rename question of a subscription (RenameDialogRequest as `request`): one field that starts
// with the current name and takes the keyboard at once; "Save" or Enter answers its text,
// "Cancel", Escape or a tap outside answers nothing.
Popup {
    id: dialog
    objectName: "profiles.rename"

    property QtObject request

    modal: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 40 : 360)
    padding: 20

    onOpened: field.forceActiveFocus()
    onClosed: if (request) request.dismiss()

    Overlay.modal: Rectangle {
        color: Theme.faded(Theme.scrim, 0.4)
    }
    background: Rectangle {
        color: Theme.surfaceContainerHigh
        radius: 24
    }

    contentItem: Column {
        spacing: 16

        Text {
            objectName: "profiles.rename.title"
            width: parent.width
            text: dialog.request ? dialog.request.title : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.titleMedium.family
            font.pixelSize: 18
            font.weight: Font.ExtraBold
            color: Theme.onSurface
        }

        Column {
            width: parent.width
            spacing: 6

            Text {
                text: dialog.request ? dialog.request.label : ""
                textFormat: Text.PlainText
                font: Theme.labelMedium
                color: field.activeFocus ? Theme.primary : Theme.onSurfaceVariant
            }
            TextField {
                id: field
                objectName: "profiles.rename.field"
                width: parent.width
                text: dialog.request ? dialog.request.initialText : ""
                focus: true
                selectByMouse: true
                font: Theme.bodyLarge
                color: Theme.onSurface
                background: Rectangle {
                    radius: 12
                    color: "transparent"
                    border.width: field.activeFocus ? 2 : 1
                    border.color: field.activeFocus ? Theme.primary : Theme.outline
                }
                onAccepted: dialog.request.save(text)
            }
        }

        Row {
            width: parent.width
            spacing: 12

            Button {
                id: cancelButton
                objectName: "profiles.rename.cancel"
                width: (parent.width - parent.spacing) / 2
                implicitHeight: 46
                text: dialog.request ? dialog.request.cancelLabel : ""
                font: Theme.buttonLabel
                contentItem: Text {
                    text: cancelButton.text
                    textFormat: Text.PlainText
                    font: cancelButton.font
                    color: Theme.primary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: Theme.buttonRadius
                    color: cancelButton.down ? Theme.faded(Theme.primary, 0.08) : "transparent"
                }
                onClicked: dialog.request.cancel()
            }
            Button {
                id: saveButton
                objectName: "profiles.rename.save"
                width: (parent.width - parent.spacing) / 2
                implicitHeight: 46
                text: dialog.request ? dialog.request.saveLabel : ""
                font: Theme.buttonLabel
                contentItem: Text {
                    text: saveButton.text
                    textFormat: Text.PlainText
                    font: saveButton.font
                    color: Theme.onPrimary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: Theme.buttonRadius
                    color: saveButton.down ? Qt.darker(Theme.primary, 1.1) : Theme.primary
                }
                onClicked: dialog.request.save(field.text)
            }
        }
    }
}
