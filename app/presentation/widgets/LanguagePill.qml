import QtQuick
import Orvane

// The current language: its name and the round flag of its country, on a fully rounded pill.
Rectangle {
    id: pill

    implicitWidth: content.implicitWidth + 24
    implicitHeight: Math.max(32, content.implicitHeight + 10)
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Theme.languagePillBackground

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8

        Text {
            objectName: "languagePill.name"
            anchors.verticalCenter: parent.verticalCenter
            text: LanguageSwitch.languageName
            textFormat: Text.PlainText
            font.family: Theme.labelLarge.family
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.languagePillText
        }
        FlagImage {
            objectName: "languagePill.flag"
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.languageFlagSize
            height: Theme.languageFlagSize
            code: LanguageSwitch.flagCode
            round: true
        }
    }
}
