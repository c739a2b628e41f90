import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A settings row ending in a switch, with an optional help button before it. The switch shows
// `value` as the model keeps it: a tap on the switch or anywhere else on the row asks for the
// opposite through changed(); the help button only asks for help.
SettingsRow {
    id: row

    property bool value: false
    property bool hasHelp: false

    signal changed(bool value)
    signal help()

    tappable: true
    onTap: row.changed(!row.value)

    ToolButton {
        objectName: row.objectName !== "" ? row.objectName + ".help" : ""
        visible: row.hasHelp
        width: 36
        height: 36
        anchors.verticalCenter: parent.verticalCenter
        text: "help_outline"
        font.family: Theme.symbolFamily
        font.pixelSize: 20
        palette.buttonText: Theme.primary
        ToolTip.visible: hovered
        ToolTip.text: ViewTexts.help
        Accessible.name: ViewTexts.help
        onClicked: row.help()
    }

    Switch {
        objectName: row.objectName !== "" ? row.objectName + ".switch" : ""
        anchors.verticalCenter: parent.verticalCenter
        checkable: false
        checked: row.value
        Accessible.name: row.title
        onClicked: row.changed(!row.value)
    }
}
