import QtQuick
import Orvane

// The settings row that switches the interface language.
SettingsRow {
    id: switcherRow

    icon: "language"
    iconColor: "#AB47BC"
    title: Strings.language
    subtitle: ""
    showDivider: true
    tappable: true
    onTap: LanguageSwitch.toggle()

    LanguagePill {
        objectName: switcherRow.objectName !== "" ? switcherRow.objectName + ".pill" : ""
        anchors.verticalCenter: parent.verticalCenter
    }
}
