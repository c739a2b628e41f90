import QtQuick
import QtQuick.Dialogs

// The file dialog behind ExecutablePicker: it reports its outcome to `picker`.
FileDialog {
    id: dialog
    objectName: "executablePickerDialog"

    property QtObject picker

    fileMode: FileDialog.OpenFile
    nameFilters: picker ? picker.nameFilters : []

    onAccepted: picker.choose(dialog.selectedFile)
    onRejected: picker.cancel()
}
