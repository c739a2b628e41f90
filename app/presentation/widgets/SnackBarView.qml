import QtQuick
import QtQuick.Controls.Basic
import Orvane

// Draws the window's snack bar (SnackBars) above every page: the app snack bar floats with its
// tinted symbol, a plain one is a dark strip with its text and perhaps an action.
Item {
    id: view
    objectName: "snackBar"

    // Space kept free below a snack bar (the tab bar).
    property int bottomInset: Theme.navigationBarHeight

    anchors.fill: parent
    visible: SnackBars.showing

    Rectangle {
        id: shadow
        visible: SnackBars.appStyle
        x: card.x
        y: card.y + 3
        width: card.width
        height: card.height
        radius: card.radius
        color: Theme.faded(Theme.shadow, 0.18)
    }

    Rectangle {
        id: card
        objectName: "snackBar.card"
        readonly property bool inset: SnackBars.appStyle || SnackBars.floating
        x: inset ? 12 : 0
        width: view.width - 2 * x
        height: Math.max(56, content.implicitHeight + 24)
        y: view.height - view.bottomInset - height - (inset ? 12 : 0)
        radius: SnackBars.appStyle ? Theme.snackBarRadius : (inset ? 8 : 0)
        color: SnackBars.appStyle ? Theme.surfaceContainerHigh : Theme.inverseSurface
        border.width: SnackBars.appStyle ? 1 : 0
        border.color: Theme.outlineVariant

        // Taps on the snack bar stay on it.
        MouseArea {
            anchors.fill: parent
        }

        Row {
            id: content
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 28
            spacing: 12

            Rectangle {
                id: tile
                visible: SnackBars.appStyle
                width: Theme.snackBarTile
                height: Theme.snackBarTile
                radius: 10
                anchors.verticalCenter: parent.verticalCenter
                color: SnackBars.accentTint

                Text {
                    objectName: "snackBar.icon"
                    anchors.centerIn: parent
                    text: SnackBars.icon
                    textFormat: Text.PlainText
                    font.family: Theme.symbolFamily
                    font.pixelSize: Theme.snackBarIconSize
                    color: SnackBars.accentColor
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: content.width - (tile.visible ? tile.width + content.spacing : 0)
                       - (actions.width > 0 ? actions.width + content.spacing : 0)
                spacing: 2

                Text {
                    objectName: "snackBar.title"
                    width: parent.width
                    text: SnackBars.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.bodyMedium.family
                    font.pixelSize: 14
                    font.weight: SnackBars.appStyle ? Font.Bold
                               : SnackBars.subtitle !== "" ? Font.ExtraBold : Font.Normal
                    color: SnackBars.appStyle ? Theme.onSurface : Theme.onInverseSurface
                }
                Text {
                    objectName: "snackBar.subtitle"
                    width: parent.width
                    visible: SnackBars.subtitle !== ""
                    text: SnackBars.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: SnackBars.appStyle ? 1000 : 2
                    elide: Text.ElideRight
                    font.family: Theme.bodyMedium.family
                    font.pixelSize: 13
                    color: SnackBars.appStyle ? Theme.onSurfaceVariant : Theme.onInverseSurface
                }
            }

            Row {
                id: actions
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                Button {
                    id: actionButton
                    objectName: "snackBar.action"
                    visible: SnackBars.actionLabel !== ""
                    text: SnackBars.actionLabel
                    flat: true
                    font: Theme.buttonLabel
                    contentItem: Text {
                        text: actionButton.text
                        textFormat: Text.PlainText
                        font: actionButton.font
                        color: SnackBars.appStyle ? Theme.primary : Theme.inversePrimary
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Item {}
                    onClicked: SnackBars.triggerAction()
                }
            }
        }
    }
}
