import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The router's pages: the root stack, whose bottom is the tab shell, and inside the shell one
// stack per tab, all kept alive while another tab shows. The stacks follow the router.
Item {
    id: navigation

    objectName: "appNavigation"

    // What the shell's bottom bar takes from the window while the shell is the page on top.
    readonly property real bottomBarSpace: shell.StackView.status === StackView.Active ? shell.barSpace : 0

    function viewOf(navigator) {
        return navigator < 0 ? rootStack : tabStacks.itemAt(navigator)
    }

    StackView {
        id: rootStack
        objectName: "rootStack"
        anchors.fill: parent

        // Pages slide in from the side over the page below, which moves a third of the way.
        pushEnter: Transition {
            NumberAnimation { property: "x"; from: rootStack.width; to: 0; duration: 300; easing.type: Easing.OutCubic }
        }
        pushExit: Transition {
            NumberAnimation { property: "x"; from: 0; to: -rootStack.width / 3; duration: 300; easing.type: Easing.OutCubic }
        }
        popEnter: Transition {
            NumberAnimation { property: "x"; from: -rootStack.width / 3; to: 0; duration: 250; easing.type: Easing.OutCubic }
        }
        popExit: Transition {
            NumberAnimation { property: "x"; to: rootStack.width; duration: 250; easing.type: Easing.OutCubic }
        }
        replaceEnter: pushEnter
        replaceExit: pushExit
    }

    MainShell {
        id: shell
        visible: false
        viewModel: AppRouter.shellViewModel(navigation)

        StackLayout {
            objectName: "tabLayout"
            anchors.fill: parent
            currentIndex: AppRouter.currentTab

            Repeater {
                id: tabStacks
                model: 4

                StackView {
                    id: tabStack

                    required property int index

                    objectName: "tabStack" + index

                    // Tab roots fade in while rising from 3 % of the height.
                    pushEnter: Transition {
                        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180 }
                        NumberAnimation { property: "y"; from: tabStack.height * 0.03; to: 0; duration: 180; easing.type: Easing.OutCubic }
                    }
                    pushExit: Transition {
                        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
                    }
                    popEnter: Transition {
                        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180 }
                    }
                    popExit: Transition {
                        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
                        NumberAnimation { property: "y"; from: 0; to: tabStack.height * 0.03; duration: 120; easing.type: Easing.OutCubic }
                    }
                    replaceEnter: pushEnter
                    replaceExit: popExit
                }
            }
        }
    }

    Component {
        id: routePage
        RoutePage {}
    }

    Connections {
        target: AppRouter

        function onStackChanged(navigator, keep, pages, animated) {
            const view = navigation.viewOf(navigator)
            const operation = animated ? StackView.Transition : StackView.Immediate
            const items = []
            for (const page of pages)
                items.push(page.shell ? shell : routePage, page.shell ? {} : { page: page })
            if (items.length === 0)
                view.pop(view.get(keep - 1, StackView.ForceLoad), operation)
            else if (keep === view.depth)
                view.push(items, operation)
            else
                view.replace(view.get(keep, StackView.ForceLoad), items, operation)
        }
    }

    Component.onCompleted: AppRouter.announceStacks()
}
