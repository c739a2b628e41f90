import QtQuick
import Orvane

Rectangle {
    id: root
    objectName: "rootView"
    color: Theme.pageBackground

    Behavior on color {
        ColorAnimation {
            duration: Theme.transitionDuration
            easing.type: Easing.Linear
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 8

        Text {
            objectName: "productName"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "orvane"
            font: Theme.displaySmall
            color: Theme.onSurface
        }
        Text {
            objectName: "versionLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: AppShell.versionLabel
            textFormat: Text.PlainText
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
        }
    }
}
