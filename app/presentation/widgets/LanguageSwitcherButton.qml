import QtQuick
import Orvane

// The language pill alone, for an app bar: a tap switches the language.
Item {
    id: button

    implicitWidth: pill.width + 8
    implicitHeight: pill.height
    width: implicitWidth
    height: implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: LanguageSwitch.languageName

    LanguagePill {
        id: pill
    }
    MouseArea {
        anchors.fill: pill
        cursorShape: Qt.PointingHandCursor
        onClicked: LanguageSwitch.toggle()

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Theme.onSurface
            opacity: parent.pressed ? 0.08 : 0
        }
    }
}
