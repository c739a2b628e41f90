import QtQuick
import QtQuick.Controls.Basic
import Orvane

// Stands in for a screen that does not exist yet: its name and the parameters the router gave it.
Rectangle {
    id: placeholder

    required property string pageName
    required property var parameterLines

    objectName: pageName
    color: Theme.pageBackground

    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 8

        Text {
            objectName: "placeholderName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: placeholder.pageName
            textFormat: Text.PlainText
            font: Theme.titleLarge
            color: Theme.onSurface
        }
        Repeater {
            model: placeholder.parameterLines

            Text {
                required property string modelData

                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }
        }

        // Until the settings hub exists, the way from the Settings tab to the bridges page.
        Button {
            objectName: "placeholder.bridges"
            visible: placeholder.pageName === "SettingsScreen"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Strings.bridges
            onClicked: AppRouter.push("/more/bridges")
        }
    }
}
