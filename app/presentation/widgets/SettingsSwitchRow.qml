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
        background: Rectangle {
            radius: width / 2
            color: Theme.primary
            opacity: parent.down ? 0.12 : parent.hovered ? 0.06 : 0
        }
        ToolTip.visible: hovered
        ToolTip.text: ViewTexts.help
        Accessible.name: ViewTexts.help
        onClicked: row.help()
    }

    Switch {
        id: toggle
        objectName: row.objectName !== "" ? row.objectName + ".switch" : ""
        anchors.verticalCenter: parent.verticalCenter
        checkable: false
        checked: row.value
        padding: 0
        Accessible.name: row.title
        onClicked: row.changed(!row.value)

        indicator: Rectangle {
            implicitWidth: 48
            implicitHeight: 28
            radius: height / 2
            color: toggle.checked ? Theme.primary : Theme.surfaceContainerHighest
            border.width: toggle.checked ? 0 : 2
            border.color: Theme.outline

            Rectangle {
                x: toggle.checked ? parent.width - width - 4 : 6
                anchors.verticalCenter: parent.verticalCenter
                width: toggle.checked ? 20 : 16
                height: width
                radius: width / 2
                color: toggle.checked ? Theme.onPrimary : Theme.outline

                Behavior on x {
                    NumberAnimation {
                        duration: 150
                    }
                }
            }
        }
    }
}
