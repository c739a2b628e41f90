import QtQuick
import QtQuick.Controls.Basic
import Orvane

// One row of the bridge list: a group's header or one of its servers. Consecutive rows of a
// group draw one card between them: the header rounds its top (and its bottom while closed), the
// group's last server rounds the bottom.
Item {
    id: row

    required property QtObject viewModel
    required property string kind
    required property string key
    required property int group
    required property string title
    required property string subtitle
    required property bool open
    required property string serverId
    required property string flag
    required property bool chosen
    required property bool last
    required property bool spaced

    readonly property bool header: kind === "header"
    readonly property int gap: spaced ? 8 : 0
    readonly property bool roundTop: header
    readonly property bool roundBottom: header ? !open : last

    // Groups are named by place: a subscription's URL may carry its token, and item names are
    // written to files.
    objectName: header ? "bridges.group." + group : "bridges.row." + serverId
    height: gap + (header ? 64 : 60)

    Item {
        id: card
        x: Theme.cardMarginHorizontal
        y: row.gap
        width: row.width - 2 * Theme.cardMarginHorizontal
        height: row.height - row.gap
        clip: true

        // The card's rounded shape, reaching past the clip on the sides that continue in the
        // neighbouring rows, so those stay straight.
        Rectangle {
            y: row.roundTop ? 0 : -Theme.cardRadius
            width: parent.width
            height: parent.height - y + (row.roundBottom ? 0 : Theme.cardRadius)
            radius: Theme.cardRadius
            color: Theme.cardColor

            Rectangle {
                visible: row.chosen
                anchors.fill: parent
                radius: parent.radius
                color: Theme.faded(Theme.primaryContainer, 0.3)
            }
        }

        MouseArea {
            objectName: row.header ? "bridges.group." + row.group + ".area"
                                   : "bridges.row." + row.serverId + ".area"
            anchors.fill: parent
            onClicked: row.header ? row.viewModel.toggleGroup(row.key)
                                  : row.viewModel.choose(row.serverId)
        }

        // Header
        Item {
            visible: row.header
            anchors.fill: parent

            Column {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: arrow.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    width: parent.width
                    text: row.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.titleSmall.family
                    font.pixelSize: Theme.titleSmall.pixelSize
                    font.weight: Font.Bold
                    color: Theme.onSurface
                }
                Text {
                    width: parent.width
                    text: row.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
            }

            Text {
                id: arrow
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "expand_more"
                font.family: Theme.symbolFamily
                font.pixelSize: 24
                color: Theme.onSurfaceVariant
                rotation: row.open ? 180 : 0

                Behavior on rotation {
                    NumberAnimation {
                        duration: 200
                    }
                }
            }
        }

        // Server
        Item {
            visible: !row.header
            anchors.fill: parent

            Rectangle {
                id: dot
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: row.chosen ? Theme.primary : Theme.outline
            }

            FlagImage {
                id: flagImage
                anchors.left: dot.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                code: row.flag
            }

            Column {
                anchors.left: flagImage.right
                anchors.leftMargin: 10
                anchors.right: trailing.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    width: parent.width
                    text: row.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.bodyLarge.family
                    font.pixelSize: Theme.bodyMedium.pixelSize
                    font.weight: row.chosen ? Font.Bold : Font.Normal
                    color: Theme.onSurface
                }
                Text {
                    width: parent.width
                    text: row.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
            }

            Row {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                ToolButton {
                    id: clearButton
                    objectName: row.header ? "" : "bridges.row." + row.serverId + ".clear"
                    visible: row.chosen
                    width: 32
                    height: 32
                    anchors.verticalCenter: parent.verticalCenter
                    contentItem: Text {
                        text: "close"
                        font.family: Theme.symbolFamily
                        font.pixelSize: 18
                        color: Theme.error
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: width / 2
                        color: Theme.error
                        opacity: clearButton.down ? 0.12 : clearButton.hovered ? 0.06 : 0
                    }
                    ToolTip.visible: hovered
                    ToolTip.text: row.viewModel.clearChoiceText
                    Accessible.name: row.viewModel.clearChoiceText
                    onClicked: row.viewModel.clearChoice()
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.chosen ? "check_circle" : "radio_button_unchecked"
                    font.family: Theme.symbolFamily
                    font.pixelSize: 22
                    color: row.chosen ? Theme.primary : Theme.outlineVariant
                }
            }
        }

        // Under the header of an open group, and between servers.
        Rectangle {
            visible: row.header ? row.open : !row.last
            x: row.header ? 0 : 50
            y: parent.height - 1
            width: parent.width - x
            height: 1
            color: Theme.outlineVariant
        }
    }
}
