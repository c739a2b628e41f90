import QtQuick
import QtQuick.Controls.Basic
import Orvane

Rectangle {
    id: root
    objectName: "rootView"
    color: Theme.pageBackground

    // The root (OrvaneRoot) that decides the gate; none when a document is loaded on its own, which
    // then shows the pages directly.
    property QtObject appRoot: null
    readonly property string gate: appRoot ? appRoot.gate : "app"

    Behavior on color {
        ColorAnimation {
            duration: Theme.transitionDuration
            easing.type: Easing.Linear
        }
    }

    AppNavigation {
        id: navigation
        anchors.fill: parent
        visible: root.gate === "app"
        enabled: visible
    }

    // In front of every page: the terms until they are accepted, a start view while the lock
    // state is read, the PIN page while locked.
    Loader {
        id: gateLoader
        objectName: "gate"
        anchors.fill: parent
        active: root.gate !== "app"
        sourceComponent: root.gate === "terms" ? termsPage
                       : root.gate === "lock" ? pinPage : startView
    }

    Component {
        id: startView
        Rectangle {
            objectName: "startView"
            color: Theme.pageBackground
            BusyIndicator {
                anchors.centerIn: parent
                running: true
            }
        }
    }

    Component {
        id: termsPage
        Rectangle {
            objectName: "termsPage"
            color: Theme.pageBackground
            Column {
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 16
                Text {
                    width: parent.width
                    text: Strings.onboardingTitle
                    color: Theme.onSurface
                    font.pixelSize: 22
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    text: Strings.onboardingSubtitle
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    text: Strings.onboardingAgreePrefix + Strings.onboardingTermsLink
                    color: Theme.onSurface
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "termsAccept"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Strings.onboardingContinue
                    onClicked: root.appRoot.acceptTerms()
                }
            }
        }
    }

    Component {
        id: pinPage
        Rectangle {
            objectName: "pinPage"
            color: Theme.pageBackground
            Column {
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 16
                Text {
                    width: parent.width
                    text: Strings.enterPin
                    color: Theme.onSurface
                    font.pixelSize: 20
                    horizontalAlignment: Text.AlignHCenter
                }
                TextField {
                    id: pinField
                    objectName: "pinField"
                    width: parent.width
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhDigitsOnly
                    focus: true
                    onAccepted: root.appRoot.submitPin(text)
                }
                Text {
                    objectName: "pinError"
                    width: parent.width
                    visible: root.appRoot.pinRejected
                    text: Strings.wrongPin
                    color: Theme.error
                    horizontalAlignment: Text.AlignHCenter
                }
                Button {
                    objectName: "pinSubmit"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Strings.onboardingContinue
                    onClicked: root.appRoot.submitPin(pinField.text)
                }
            }
        }
    }

    // The window's one snack bar, above every page and gate: a message outlives navigation.
    SnackBarView {
        z: 10
        bottomInset: root.gate === "app" ? navigation.bottomBarSpace : 0
    }
}
