import QtQuick
import QtQuick.Controls
import Orvane

// A two-button question put from C++ (ConfirmDialogRequest as `request`): cancel on the left,
// confirm on the right, both as wide. Closed from outside — allowed only when the request is
// dismissible — it answers nothing.
Popup {
    id: dialog
    objectName: "confirmDialog"

    property QtObject request

    modal: true
    // Takes the keyboard while open, so Escape reaches it before the pages.
    focus: true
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
                color: Theme.faded(Theme.primary, 0.14)

                Text {
                    anchors.centerIn: parent
                    text: "info_outline"
                    font.family: Theme.symbolFamily
                    font.pixelSize: 20
                    color: Theme.primary
                }
            }
            Text {
                objectName: "confirmDialog.title"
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
            objectName: "confirmDialog.message"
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
                objectName: "confirmDialog.cancel"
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
                    border.width: 1
                    border.color: Theme.outline
                }
                onClicked: dialog.request.cancel()
            }
            Button {
                id: confirmButton
                objectName: "confirmDialog.confirm"
                width: (parent.width - parent.spacing) / 2
                implicitHeight: 46
                text: dialog.request ? dialog.request.confirmLabel : ""
                font: Theme.buttonLabel
                contentItem: Text {
                    text: confirmButton.text
                    textFormat: Text.PlainText
                    font: confirmButton.font
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: Theme.buttonRadius
                    color: confirmButton.down ? Qt.darker(Theme.primary, 1.1) : Theme.primary
                }
                onClicked: dialog.request.confirm()
            }
        }
    }
}
