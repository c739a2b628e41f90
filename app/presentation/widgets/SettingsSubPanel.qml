import QtQuick
import Orvane

// The options that belong to the row above, in a faint panel aligned with that row's texts.
Item {
    id: panel

    default property alias content: column.data
    property alias spacing: column.spacing

    width: parent ? parent.width : 0
    implicitHeight: column.implicitHeight + 24 + Theme.subPanelBottom

    Rectangle {
        x: Theme.settingsTextInset
        width: panel.width - Theme.settingsTextInset - Theme.dividerEndInset
        height: panel.height - Theme.subPanelBottom
        radius: 12
        color: Theme.surfaceContainerHigh

        Column {
            id: column
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
        }
    }
}
