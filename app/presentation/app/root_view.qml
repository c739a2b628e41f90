import QtQuick
import Orvane

Rectangle {
    id: root
    objectName: "rootView"
    color: Theme.pageBackground

    Behavior on color {
        ColorAnimation {
            duration: Theme.transitionDuration
            easing.type: Easing.Linear
        }
    }

    AppNavigation {
        anchors.fill: parent
    }
}
