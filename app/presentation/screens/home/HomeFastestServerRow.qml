import QtQuick
import Orvane

// The group's fastest server, above the others: green bolt, name, the word "fastest" and its
// latency in green. It never offers deletion.
Item {
    id: row

    property string name: ""
    property string country: ""
    property string latencyText: ""
    property bool selected: false

    signal tapped()

    height: 58

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        radius: 12
        color: Theme.faded(Theme.goodState, row.selected ? 0.18 : 0.12)
        Behavior on color { ColorAnimation { duration: 180 } }
    }

    MouseArea {
        objectName: row.objectName !== "" ? row.objectName + ".area" : ""
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tapped()
    }

    Text {
        id: bolt
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        text: "bolt"
        font.family: Theme.symbolFamily
        font.pixelSize: 18
        color: Theme.goodState
    }

    FlagImage {
        id: flag
        anchors.left: bolt.right
        anchors.leftMargin: 6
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
            font.weight: Font.Bold
            color: Theme.onSurface
        }
        Text {
            width: parent.width
            text: Strings.fastest
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.labelSmall.family
            font.pixelSize: 10
            font.weight: Font.Bold
            color: Theme.goodState
        }
    }

    Text {
        id: latency
        objectName: row.objectName !== "" ? row.objectName + ".latency" : ""
        anchors.right: mark.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: row.latencyText
        textFormat: Text.PlainText
        font.family: Theme.bodyMedium.family
        font.pixelSize: 13
        font.weight: Font.Bold
        color: Theme.goodState
    }

    Text {
        id: mark
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        text: row.selected ? "check_circle" : ""
        font.family: Theme.symbolFamily
        font.pixelSize: 20
        color: Theme.goodState
    }
}
