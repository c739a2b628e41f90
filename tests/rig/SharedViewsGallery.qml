import QtQuick
import QtQuick.Controls.Basic
import Orvane

// Every shared settings block on one page, for the window tests: "rows" shows the rows, the
// switch and the language row; "panels" the choices, a sub-panel, a note and the buttons. The
// page keeps what the blocks report, as a screen's view model would.
Flickable {
    id: gallery
    objectName: "gallery"

    property string section: "rows"
    property int rowTaps: 0
    property int badgeTaps: 0
    property int helpTaps: 0
    property int actionPresses: 0
    property bool switchValue: false
    property var switchReports: []
    property int choice: 0

    contentHeight: body.implicitHeight + 32
    clip: true

    Column {
        id: body
        y: 16
        width: gallery.width
        spacing: 16

        SettingsCard {
            visible: gallery.section === "rows"
            title: "Rows"

            SettingsRow {
                objectName: "gallery.row.tappable"
                icon: "dns"
                iconColor: "#42A5F5"
                title: "Tappable row"
                subtitle: "Reacts to a tap anywhere"
                showDivider: true
                tappable: true
                onTap: gallery.rowTaps += 1

                SettingsValueBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "42"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "chevron_right"
                    font.family: Theme.symbolFamily
                    font.pixelSize: 22
                    color: Theme.onSurfaceVariant
                }
            }
            SettingsRow {
                objectName: "gallery.row.still"
                icon: "lock"
                iconColor: "#EF5350"
                title: "Row without a tap"
                subtitle: ""
                showDivider: true

                Button {
                    objectName: "gallery.row.still.button"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Go"
                    onClicked: gallery.badgeTaps += 1
                }
            }
            SettingsSwitchRow {
                objectName: "gallery.row.switch"
                icon: "bolt"
                iconColor: "#FFA726"
                title: "Switch row"
                subtitle: "With a help button"
                hasHelp: true
                value: gallery.switchValue
                showDivider: true
                onChanged: value => {
                    gallery.switchReports = gallery.switchReports.concat([value])
                    gallery.switchValue = value
                }
                onHelp: gallery.helpTaps += 1
            }
            LanguageSwitcherRow {
                objectName: "gallery.row.language"
            }
        }

        SettingsCard {
            visible: gallery.section === "panels"
            title: "Choices"

            Repeater {
                model: ["First", "Second", "Third"]

                SettingsChoiceTile {
                    required property int index
                    required property string modelData
                    objectName: "gallery.row.choice" + index
                    title: modelData
                    subtitle: index === 1 ? "" : "Subtitle of " + modelData
                    selected: gallery.choice === index
                    showDivider: index < 2
                    onTap: gallery.choice = index
                }
            }
            SettingsSubPanel {
                SettingsFieldLabel {
                    text: "Field label"
                }
                TextField {
                    objectName: "gallery.field"
                    width: parent.width
                    placeholderText: "Type here"
                }
            }
        }

        SettingsNote {
            visible: gallery.section === "panels"
            text: "A note explains the settings above it in a tinted box."
        }

        SettingsActionButton {
            objectName: "gallery.action"
            visible: gallery.section === "panels"
            x: 16
            width: gallery.width - 32
            label: "Remove"
            onClicked: gallery.actionPresses += 1
        }

        LanguageSwitcherButton {
            objectName: "gallery.languageButton"
            visible: gallery.section === "panels"
            x: 16
        }
    }
}
