import QtQuick
import QtQuick.Controls
import Orvane

// One server of a group: selection dot, flag, name with its transport line, latency, and at the
// end the selected mark or, on an unselected manual server, the delete button.
Item {
    id: row

    property string name: ""
    property string subtitle: ""
    property string country: ""
    property string latencyText: ""
    property int latencyTone: 0
    property bool selected: false
    property bool deletable: false
    property string deleteTooltip: ""

    signal tapped()
    signal deleteRequested()

    height: 56

    // LatencyTone: muted, good, warning, bad.
    readonly property var toneColors: [Theme.onSurfaceVariant, Theme.goodState, Theme.busyState,
                                       Theme.error]

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        radius: 12
        color: Theme.faded(Theme.primaryContainer, row.selected ? 0.45 : 0)
        Behavior on color { ColorAnimation { duration: 180 } }
    }

    MouseArea {
        objectName: row.objectName !== "" ? row.objectName + ".area" : ""
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tapped()
    }

    Rectangle {
        id: dot
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 7
        height: 7
        radius: 3.5
        color: row.selected ? Theme.primary : Theme.outline
    }

    FlagImage {
        id: flag
        x: dot.x + dot.width + 10
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        round: false
        code: row.country
    }

    Column {
        anchors.left: flag.right
        anchors.leftMargin: 10
        anchors.right: latency.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1

        Text {
            objectName: row.objectName !== "" ? row.objectName + ".name" : ""
            width: parent.width
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.bodyMedium.family
            font.pixelSize: 14
            font.weight: row.selected ? Font.Bold : Font.Medium
            color: row.selected ? Theme.onPrimaryContainer : Theme.onSurface
        }
        Text {
            width: parent.width
            text: row.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.bodySmall.family
            font.pixelSize: 10
            color: Theme.onSurfaceVariant
        }
    }

    Text {
        id: latency
        objectName: row.objectName !== "" ? row.objectName + ".latency" : ""
        anchors.right: endSlot.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 52
        horizontalAlignment: Text.AlignRight
        text: row.latencyText
        textFormat: Text.PlainText
        font.family: Theme.bodyMedium.family
        font.pixelSize: 13
        font.weight: Font.Bold
        color: row.toneColors[row.latencyTone]
    }

    Item {
        id: endSlot
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32

        Text {
            anchors.centerIn: parent
            visible: row.selected
            text: "check_circle"
            font.family: Theme.symbolFamily
            font.pixelSize: 20
            color: Theme.primary
        }

        ToolButton {
            objectName: row.objectName !== "" ? row.objectName + ".delete" : ""
            anchors.fill: parent
            visible: row.deletable
            padding: 0
            text: "delete_outline"
            font.family: Theme.symbolFamily
            font.pixelSize: 20
            palette.buttonText: Theme.error
            background: Rectangle {
                radius: width / 2
                color: Theme.error
                opacity: parent.down ? 0.14 : parent.hovered ? 0.07 : 0
            }
            ToolTip.delay: 600
            ToolTip.visible: hovered
            ToolTip.text: row.deleteTooltip
            Accessible.name: row.deleteTooltip
            onClicked: row.deleteRequested()
        }
    }
}
