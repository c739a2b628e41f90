import QtQuick
import Orvane

// One page on a stack: loads the page's QML file with the properties the router gives it. A page
// with the swipe transition can be dragged sideways from anywhere on it; let go far enough and it
// closes, as going back does.
Item {
    id: routePage

    required property var page
    readonly property bool swipe: page.transition === "swipe"

    objectName: "route:" + page.key

    Loader {
        id: content
        anchors.fill: parent
    }

    Component.onCompleted: content.setSource(page.qml, AppRouter.pageProperties(page, routePage))

    DragHandler {
        id: swipeBack
        objectName: "swipeBack"
        enabled: routePage.swipe && AppRouter.canGoBack
        target: routePage
        yAxis.enabled: false
        xAxis.minimum: 0
        onActiveChanged: {
            if (!active && !(routePage.x > routePage.width / 3 && AppRouter.back()))
                settle.start()
        }
    }

    NumberAnimation {
        id: settle
        target: routePage
        property: "x"
        to: 0
        duration: 200
        easing.type: Easing.OutCubic
    }
}
