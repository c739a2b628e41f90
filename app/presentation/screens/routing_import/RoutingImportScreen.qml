import QtQuick
import QtQuick.Controls
import Orvane

// A routing link from outside: the page asks, applies and leaves for home; meanwhile it shows a
// spinner under its title. It has no controls of its own.
Rectangle {
    id: screen
    objectName: "RoutingImportScreen"

    required property QtObject viewModel

    color: Theme.pageBackground

    Connections {
        target: screen.viewModel
        function onGoRequested(location) { AppRouter.go(location) }
    }

    // After the first frame, so the page is on screen under the question.
    Component.onCompleted: Qt.callLater(screen.viewModel.start)

    Item {
        id: appBar
        width: parent.width
        height: Theme.appBarHeight

        Text {
            objectName: "routingImport.title"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: screen.viewModel.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.titleLarge
            color: Theme.onSurface
        }
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 16

        BusyIndicator {
            objectName: "routingImport.spinner"
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
        }
        Text {
            objectName: "routingImport.progress"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: screen.viewModel.progressText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
        }
    }
}
