import QtQuick
import Orvane

// The frame of the four tabs: the current tab's page above the floating bottom bar. The shell's
// duties beyond the layout (taps, the back request, the news) are its view model's.
Item {
    id: shell

    // MainShellViewModel; null leaves the frame without a bar.
    required property QtObject viewModel
    // The tabs' pages, laid out above the bar.
    default property alias content: body.data
    // The height the bar takes from the bottom of the window, its margin included.
    readonly property real barSpace: bottomNav.visible ? bottomNav.height + bottomNav.bottomMargin : 0

    objectName: "mainShell"

    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.bottomMargin: shell.barSpace
    }

    AppBottomNav {
        id: bottomNav
        visible: shell.viewModel !== null
        viewModel: shell.viewModel
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: sideMargin
        anchors.rightMargin: sideMargin
        anchors.bottomMargin: bottomMargin
    }

    function noteShown() {
        if (visible && viewModel)
            viewModel.shown()
    }
    onVisibleChanged: noteShown()
    Component.onCompleted: noteShown()
}
