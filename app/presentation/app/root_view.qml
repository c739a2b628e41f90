import QtQuick
import Orvane

Rectangle {
    id: root
    objectName: "rootView"
    color: AppShell.dark ? "#121212" : "#f5f5f5"

    Column {
        anchors.centerIn: parent
        spacing: 8

        Text {
            objectName: "productName"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "orvane"
            font.pixelSize: 32
            color: AppShell.dark ? "#ffffff" : "#1c1c1c"
        }
        Text {
            objectName: "versionLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: AppShell.versionLabel
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: AppShell.dark ? "#b0b0b0" : "#606060"
        }
    }
}
