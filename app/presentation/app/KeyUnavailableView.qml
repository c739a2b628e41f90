import QtQuick
import QtQuick.Controls.Basic

// Shown alone when the stores' key is missing; nothing else of the application exists yet.
Rectangle {
    id: view
    objectName: "keyUnavailableView"
    required property QtObject model
    color: "#121212"

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 16

        Text {
            // A closed padlock.
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\u{1F512}"
            font.pixelSize: 64
            color: view.model.accent
        }
        Text {
            objectName: "keyUnavailableTitle"
            width: parent.width
            text: view.model.title
            color: "#ffffff"
            font.pixelSize: 20
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "keyUnavailableBody"
            width: parent.width
            text: view.model.body
            color: "#e0e0e0"
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Button {
            id: retryButton
            objectName: "keyUnavailableRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.model.buttonText
            enabled: !view.model.retrying
            onClicked: view.model.retry()
            contentItem: Text {
                text: retryButton.text
                color: "#ffffff"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 140
                implicitHeight: 40
                radius: 20
                color: view.model.accent
                opacity: retryButton.enabled ? 1.0 : 0.5
            }
        }
    }
}
