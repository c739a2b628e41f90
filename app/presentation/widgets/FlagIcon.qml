import QtQuick
import Orvane

// The country flag of a server's name: as high as `size` and 1.4 times as wide, corners rounded
// by `radius`; a name without a known country (or a country without a flag) gets the muted globe.
Item {
    id: icon

    property string name: ""
    property int size: 20
    property real radius: 4

    readonly property bool hasFlag: flag.known

    implicitWidth: hasFlag ? Math.round(size * 1.4) : size
    implicitHeight: size
    width: implicitWidth
    height: implicitHeight

    FlagImage {
        id: flag
        anchors.fill: parent
        visible: icon.hasFlag
        code: FlagCodes.codeForName(icon.name)
        round: false
        radius: icon.radius
    }

    Text {
        anchors.centerIn: parent
        visible: !icon.hasFlag
        text: "public"
        font.family: Theme.symbolFamily
        font.pixelSize: icon.size
        color: Theme.onSurfaceVariant
    }
}
