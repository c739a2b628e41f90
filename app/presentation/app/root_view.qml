import QtQuick
import Orvane

Rectangle {
    id: root
    objectName: "rootView"
    color: AppShell.dark ? "#121212" : "#f5f5f5"

    AppNavigation {
        anchors.fill: parent
    }
}
