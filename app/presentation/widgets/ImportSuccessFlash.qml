import QtQuick
import Orvane

// The import confirmation over the area it is given. Plays once when it is made and reports
// `completed` once at its end while it is still shown; its owner navigates on.
Item {
    id: flash
    objectName: "importSuccessFlash"

    property int serverCount: 0
    // Empty for the default title.
    property string title: ""
    readonly property alias playback: playback

    signal completed()

    FlashPlayback {
        id: playback
        serverCount: flash.serverCount
        title: flash.title
        shown: flash.visible
        onFinished: flash.completed()
    }

    NumberAnimation {
        id: clock
        target: playback
        property: "progress"
        from: 0
        to: 1
        duration: playback.duration
    }
    // Once, when the flash is made: a redraw of the owner does not start it again.
    Component.onCompleted: clock.start()

    // The page under it takes no taps while it plays.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
    }

    Rectangle {
        objectName: "importSuccessFlash.backdrop"
        anchors.fill: parent
        color: "black"
        opacity: playback.backdropOpacity
    }

    PulseRingPainter {
        anchors.fill: parent
        radiusShare: playback.ringRadiusShare
        ringOpacity: playback.ringOpacity
        color: Theme.primary
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 320)
        spacing: 0

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 100
            height: 100
            scale: playback.iconScale
            opacity: playback.iconOpacity

            GlowDisc {
                anchors.centerIn: parent
                width: 100 + 2 * 32
                height: 100 + 2 * 32
                discSize: 100
                blur: 32
                color: Theme.primary
            }
            Text {
                anchors.centerIn: parent
                text: "check"
                font.family: Theme.symbolFamily
                font.pixelSize: 52
                color: "white"
            }
        }

        Item {
            width: 1
            height: playback.textGap
        }

        Rectangle {
            id: card
            objectName: "importSuccessFlash.card"
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width
            height: texts.implicitHeight + 32
            radius: 18
            color: Qt.rgba(1, 1, 1, 0.12)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.2)
            opacity: playback.textOpacity
            transform: Translate { y: playback.textOffset }

            Column {
                id: texts
                anchors.centerIn: parent
                width: card.width - 40
                spacing: 4

                Text {
                    objectName: "importSuccessFlash.title"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: playback.titleText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.titleMedium.family
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: "white"
                }
                Text {
                    objectName: "importSuccessFlash.count"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: playback.countText
                    textFormat: Text.PlainText
                    font: Theme.bodyMedium
                    color: Qt.rgba(1, 1, 1, 0.7)
                }
            }
        }
    }
}
