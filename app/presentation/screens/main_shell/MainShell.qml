import QtQuick
import Orvane

// The frame of the four tabs: the current tab's page above a row of tab buttons. A tap on
// another tab shows it as it was left; a tap on the current tab starts it again from its root.
Item {
    id: shell

    // Tells the current tab (currentTab) and switches tabs (goBranch).
    required property QtObject navigationShell
    // The tabs' pages, laid out above the navigation.
    default property alias content: body.data

    objectName: "mainShell"

    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bottomNav.top
    }

    Row {
        id: bottomNav
        objectName: "bottomNav"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Theme.navigationBarHeight

        Repeater {
            model: [Strings.navHome, Strings.navProfiles, Strings.navSettings, Strings.navMore]

            Rectangle {
                id: navTab

                required property int index
                required property string modelData
                readonly property bool selected: index === shell.navigationShell.currentTab

                objectName: "navTab" + index
                width: bottomNav.width / 4
                height: bottomNav.height
                color: selected ? Theme.secondaryContainer : Theme.surfaceContainer

                Text {
                    anchors.centerIn: parent
                    text: navTab.modelData
                    textFormat: Text.PlainText
                    font: Theme.navigationLabel
                    color: navTab.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                }
                TapHandler {
                    onTapped: shell.navigationShell.goBranch(navTab.index, navTab.selected)
                }
            }
        }
    }
}
