import QtQuick

// A vertical scroll view around one child, with space around the child that scrolls with it. It
// can always be dragged, even when the child fits, and springs back past its ends; a drag puts
// away the on-screen keyboard.
Flickable {
    id: body

    // The space around the child inside the scrolled area.
    property real leftInset: 0
    property real topInset: 0
    property real rightInset: 0
    property real bottomInset: 0
    // The child, laid out at the full width less the insets.
    default property alias content: holder.data

    objectName: "appScrollBody"
    clip: true
    contentWidth: width
    contentHeight: topInset + holder.childrenRect.height + bottomInset
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.DragAndOvershootBounds
    onMovementStarted: Qt.inputMethod.hide()

    Item {
        id: holder
        x: body.leftInset
        y: body.topInset
        width: body.width - body.leftInset - body.rightInset
        height: childrenRect.height
    }
}
