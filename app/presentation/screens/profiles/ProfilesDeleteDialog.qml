import QtQuick
import QtQuick.Controls
import Orvane

// A delete question of the Profiles tab (ConfirmDialogRequest as `request`): the shared
// dialog's layout with a plain text cancel and a filled delete in the error colours. A tap outside
// closes it without an answer, which deletes nothing.
Popup {
    id: dialog
    objectName: "profiles.dialog"

    property QtObject request

    modal: true
    closePolicy: request && request.dismissible ? Popup.CloseOnPressOutside | Popup.CloseOnEscape
                                                : Popup.NoAutoClose
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 40 : 360)
    padding: 20

    onClosed: if (request) request.dismiss()

    Overlay.modal: Rectangle {
        color: Theme.faded(Theme.scrim, 0.4)
    }
    background: Rectangle {
        color: Theme.surfaceContainerHigh
        radius: 24
    }

    contentItem: Column {
        spacing: 14

        Row {
            width: parent.width
            spacing: 12

            Rectangle {
                id: infoBox
                width: 36
                height: 36
                radius: 10
                color: Theme.faded(Theme.error, 0.14)

                Text {
                    anchors.centerIn: parent
                    text: "delete_outline"
                    font.family: Theme.symbolFamily
                    font.pixelSize: 20
                    color: Theme.error
                }
            }
            Text {
                objectName: "profiles.dialog.title"
                width: parent.width - infoBox.width - parent.spacing
                anchors.verticalCenter: infoBox.verticalCenter
                text: dialog.request ? dialog.request.title : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.titleMedium.family
                font.pixelSize: 18
                font.weight: Font.ExtraBold
                color: Theme.onSurface
            }
        }

        Text {
            objectName: "profiles.dialog.message"
            width: parent.width
            text: dialog.request ? dialog.request.message : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
        }

        Row {
            width: parent.width
            spacing: 12
            topPadding: 4

            Button {
                id: cancelButton
                objectName: "profiles.dialog.cancel"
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
                id: confirmButton
                objectName: "profiles.dialog.confirm"
                width: (parent.width - parent.spacing) / 2
                implicitHeight: 46
                text: dialog.request ? dialog.request.confirmLabel : ""
                font: Theme.buttonLabel
                contentItem: Text {
                    text: confirmButton.text
                    textFormat: Text.PlainText
                    font: confirmButton.font
                    color: Theme.onError
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: Theme.buttonRadius
                    color: confirmButton.down ? Qt.darker(Theme.error, 1.1) : Theme.error
                }
                onClicked: dialog.request.confirm()
            }
        }
    }
}
