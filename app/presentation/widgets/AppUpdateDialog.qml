import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane

// The update dialog: the installed and the offered version, the download with its progress, and
// the failure's text when there is one. `notifier` holds all of it and does the work.
Dialog {
    id: dialog
    objectName: "appUpdateDialog"

    property QtObject notifier

    modal: true
    // Takes the keyboard while open, so Escape reaches it before the pages.
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min(360, parent ? parent.width - 32 : 360)
    visible: notifier !== null && notifier.dialogOpen
    title: Strings.updateAvailableTitle

    onClosed: if (notifier && notifier.dialogOpen) notifier.close()

    background: Rectangle {
        color: Theme.surface
        radius: 16
    }

    contentItem: ColumnLayout {
        spacing: 8

        Text {
            objectName: "installedVersion"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: dialog.notifier ? Strings.installedVersionLabel(dialog.notifier.installedLabel) : ""
            font: Theme.bodyMedium
            color: Theme.onSurface
        }
        Text {
            objectName: "offeredVersion"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: dialog.notifier ? Strings.newVersionLabel(dialog.notifier.offeredLabel) : ""
            font.family: Theme.bodyMedium.family
            font.pixelSize: Theme.bodyMedium.pixelSize
            font.bold: true
            color: Theme.primary
        }
        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: Strings.updateWindowsHint
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }
        ProgressBar {
            objectName: "downloadBar"
            Layout.fillWidth: true
            visible: dialog.notifier !== null && dialog.notifier.downloading
            from: 0
            to: 1
            value: dialog.notifier ? dialog.notifier.progress : 0
        }
        Text {
            objectName: "downloadLabel"
            visible: dialog.notifier !== null && dialog.notifier.downloading
            textFormat: Text.PlainText
            text: dialog.notifier ? Strings.downloadProgress(dialog.notifier.progressPercent) : ""
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }
        Text {
            objectName: "updateError"
            Layout.fillWidth: true
            visible: text.length > 0
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: dialog.notifier ? dialog.notifier.errorText : ""
            font: Theme.bodySmall
            color: Theme.error
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "laterButton"
            visible: dialog.notifier !== null && !dialog.notifier.downloading
            text: Strings.later
            flat: true
            onClicked: dialog.notifier.close()
        }
        Button {
            objectName: "updateButton"
            enabled: dialog.notifier !== null && !dialog.notifier.downloading
            text: dialog.notifier && dialog.notifier.downloading ? Strings.downloading : Strings.update
            onClicked: dialog.notifier.install()
        }
    }
}
