import QtQuick
import QtQuick.Controls
import Orvane

// A round icon-only button of the Profiles tab with its tooltip as its accessible name.
Item {
    id: button

    property string symbol: ""
    property string tooltip: ""
    property color tint: Theme.onSurfaceVariant
    property int symbolSize: 22

    signal clicked

    width: 36
    height: 36
    Accessible.role: Accessible.Button
    Accessible.name: tooltip

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.onSurface
        opacity: area.pressed ? 0.08 : 0
    }
    Text {
        anchors.centerIn: parent
        text: button.symbol
        font.family: Theme.symbolFamily
        font.pixelSize: button.symbolSize
        color: button.tint
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    ToolTip.visible: area.containsMouse && tooltip.length > 0
    ToolTip.text: tooltip
    ToolTip.delay: 600
}
