import QtQuick
import QtQuick.Controls
import Orvane

// The device-identifier consent before a subscription from an outside link is imported, over the
// whole window: its own dimming that takes every tap, the red edge waves, and the card. Only the
// card's two buttons close it; it reports to `request` (SubscriptionPrivacyRequest).
Popup {
    id: dialog
    objectName: "subscriptionPrivacyDialog"

    property QtObject request

    modal: true
    closePolicy: Popup.NoAutoClose
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0

    // The dialog dims the window itself, under the waves.
    Overlay.modal: Item {}
    background: Item {}

    contentItem: Item {
        Rectangle {
            objectName: "subscriptionPrivacyDialog.barrier"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.52)

            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                onWheel: (wheel) => wheel.accepted = true
            }
        }

        PulsingEdgeWaves {
            anchors.fill: parent
            intensity: 0.7
        }

        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.margins: 20
            contentWidth: width
            contentHeight: Math.max(height, card.height)
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Item {
                width: scroller.width
                height: Math.max(scroller.height, card.height)

                // A soft drop shadow: the card's outline, blurred by hand in three steps.
                Repeater {
                    model: 3

                    Rectangle {
                        required property int index

                        x: card.x - (index + 1) * 2
                        y: card.y + 6 - (index + 1) * 2
                        width: card.width + (index + 1) * 4
                        height: card.height + (index + 1) * 4
                        radius: 22 + (index + 1) * 2
                        color: Qt.rgba(0, 0, 0, 0.10 - index * 0.03)
                    }
                }

                Rectangle {
                    id: card
                    objectName: "subscriptionPrivacyDialog.card"
                    anchors.centerIn: parent
                    width: Math.min(420, parent.width)
                    height: body.implicitHeight + 40
                    radius: 22
                    color: Theme.surface
                    border.width: 1
                    border.color: Qt.rgba(0xEF / 255, 0x44 / 255, 0x44 / 255, 0.32)

                    Column {
                        id: body
                        x: 20
                        y: 20
                        width: card.width - 40
                        spacing: 12

                        Row {
                            width: parent.width
                            spacing: 12

                            Rectangle {
                                id: shieldBox
                                width: 36
                                height: 36
                                radius: 10
                                color: Theme.faded(Theme.error, 0.14)

                                Text {
                                    anchors.centerIn: parent
                                    text: "shield"
                                    font.family: Theme.symbolFamily
                                    font.pixelSize: 20
                                    color: Theme.error
                                }
                            }
                            Text {
                                objectName: "subscriptionPrivacyDialog.title"
                                width: parent.width - shieldBox.width - parent.spacing
                                anchors.verticalCenter: shieldBox.verticalCenter
                                text: dialog.request ? dialog.request.title : ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: Theme.titleMedium.family
                                font.pixelSize: 18
                                font.weight: Font.ExtraBold
                                color: Theme.onSurface
                            }
                        }
                        Text {
                            width: parent.width
                            text: dialog.request ? dialog.request.body : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.bodyMedium
                            color: Theme.onSurface
                        }
                        Text {
                            width: parent.width
                            text: dialog.request ? dialog.request.footer : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.bodySmall
                            color: Theme.onSurfaceVariant
                        }
                        Text {
                            width: parent.width
                            topPadding: 4
                            text: dialog.request ? dialog.request.hwidTitle : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.titleSmall
                            color: Theme.onSurface
                        }

                        Column {
                            width: parent.width
                            spacing: 2

                            Repeater {
                                model: dialog.request ? dialog.request.choices : []

                                Rectangle {
                                    id: choice

                                    required property var modelData
                                    readonly property bool checked: dialog.request !== null
                                                                    && dialog.request.mode === modelData.mode

                                    objectName: "subscriptionPrivacyDialog.mode." + modelData.mode
                                    width: parent.width
                                    height: Math.max(40, labels.implicitHeight + 12)
                                    radius: 10
                                    color: choiceArea.containsMouse ? Theme.faded(Theme.onSurface, 0.05)
                                                                    : "transparent"

                                    Rectangle {
                                        id: dot
                                        x: 4
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 20
                                        height: 20
                                        radius: 10
                                        color: "transparent"
                                        border.width: 2
                                        border.color: choice.checked ? Theme.primary : Theme.onSurfaceVariant

                                        Rectangle {
                                            anchors.centerIn: parent
                                            width: 10
                                            height: 10
                                            radius: 5
                                            color: Theme.primary
                                            visible: choice.checked
                                        }
                                    }
                                    Column {
                                        id: labels
                                        anchors.left: dot.right
                                        anchors.leftMargin: 12
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter

                                        Text {
                                            width: parent.width
                                            text: choice.modelData.label
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font: Theme.bodyMedium
                                            color: Theme.onSurface
                                        }
                                        Text {
                                            width: parent.width
                                            text: choice.modelData.description
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font: Theme.bodySmall
                                            color: Theme.onSurfaceVariant
                                        }
                                    }
                                    MouseArea {
                                        id: choiceArea
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        onClicked: dialog.request.choose(choice.modelData.mode)
                                    }
                                }
                            }
                        }

                        // Placed by hand rather than by a Row, so both halves are where they
                        // belong from the first frame.
                        Item {
                            width: parent.width
                            height: 50

                            Button {
                                id: cancelButton
                                y: 4
                                objectName: "subscriptionPrivacyDialog.cancel"
                                width: (parent.width - 12) / 2
                                implicitHeight: 46
                                text: dialog.request ? dialog.request.cancelText : ""
                                font: Theme.buttonLabel
                                contentItem: Text {
                                    text: cancelButton.text
                                    textFormat: Text.PlainText
                                    font: cancelButton.font
                                    color: Theme.onSurface
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                }
                                background: Rectangle {
                                    radius: Theme.buttonRadius
                                    color: cancelButton.down ? Theme.faded(Theme.onSurface, 0.08) : "transparent"
                                    border.width: 1
                                    border.color: Theme.outline
                                }
                                onClicked: dialog.request.cancel()
                            }
                            Button {
                                id: allowButton
                                objectName: "subscriptionPrivacyDialog.allow"
                                x: parent.width - width
                                y: 4
                                width: (parent.width - 12) / 2
                                implicitHeight: 46
                                text: dialog.request ? dialog.request.allowText : ""
                                font: Theme.buttonLabel
                                contentItem: Text {
                                    text: allowButton.text
                                    textFormat: Text.PlainText
                                    font: allowButton.font
                                    color: "white"
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                }
                                background: Rectangle {
                                    radius: Theme.buttonRadius
                                    color: allowButton.down ? Qt.darker("#DC2626", 1.1) : "#DC2626"
                                }
                                onClicked: dialog.request.confirm()
                            }
                        }
                    }
                }
            }
        }
    }
}
