import QtQuick
import Orvane

// The subscription group header in its forms, for the window tests: `headers` holds the maps a
// view model would give (C++ SubscriptionHeader), shown top to bottom; the first is compact and
// open unless told otherwise. Flags of a few server names sit at the bottom. The page counts the
// toggles, as a screen's view model would.
Flickable {
    id: gallery
    objectName: "chromeGallery"

    property var headers: []
    property var compactForms: [true, false, false, true]
    property var expandedForms: [true, false, false, false]
    property var flagNames: []
    property int toggles: 0
    property int trailingTaps: 0

    contentHeight: body.implicitHeight + 32
    clip: true

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }

    Column {
        id: body
        x: 12
        y: 12
        width: gallery.width - 24
        spacing: 12

        Repeater {
            model: gallery.headers

            delegate: SubscriptionGroupChrome {
                required property var modelData
                required property int index

                width: body.width
                header: modelData
                compact: gallery.compactForms[index] === true
                expanded: gallery.expandedForms[index] === true
                namePrefix: "chrome" + index
                onToggle: gallery.toggles += 1

                Rectangle {
                    objectName: "chrome" + index + ".more"
                    width: 28
                    height: 28
                    radius: 14
                    color: Theme.surfaceContainerHighest
                    Accessible.name: "more"

                    Text {
                        anchors.centerIn: parent
                        text: "more_vert"
                        font.family: Theme.symbolFamily
                        font.pixelSize: 18
                        color: Theme.onSurfaceVariant
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: gallery.trailingTaps += 1
                    }
                }
            }
        }

        Row {
            spacing: 10

            Repeater {
                model: gallery.flagNames

                delegate: FlagIcon {
                    required property var modelData
                    required property int index
                    objectName: "flag" + index
                    name: modelData
                    size: 20
                    radius: 4
                }
            }
        }
    }
}
