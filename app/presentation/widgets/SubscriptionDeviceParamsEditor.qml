import QtQuick
import QtQuick.Controls
import Orvane

// The device-parameters editor (SubscriptionDeviceParamsEditor in C++): the preset picker, the
// identifier mode as radio rows (full form) or pills (compact form), and the five header fields
// with "Save as preset". Every decision is the editor object's; this view lays it out.
Column {
    id: root

    property QtObject editor
    readonly property bool compact: editor ? editor.compact : false

    width: parent ? parent.width : 0
    spacing: compact ? 10 : 14

    // Full form: the title and its note.
    Column {
        visible: !root.compact
        width: root.width
        spacing: 4

        Text {
            width: parent.width
            text: root.editor ? root.editor.title : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.titleMedium.family
            font.pixelSize: Theme.titleMedium.pixelSize
            font.weight: Font.Bold
            color: Theme.onSurface
        }
        Text {
            width: parent.width
            text: root.editor ? root.editor.note : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }
    }

    // The preset picker.
    ComboBox {
        id: picker
        objectName: "deviceParams.presetPicker"
        width: root.width
        height: root.compact ? 52 : 60
        model: root.editor ? root.editor.presetEntries : []
        textRole: "name"
        valueRole: "value"
        currentIndex: root.editor ? root.editor.presetIndex : -1
        displayText: root.editor ? root.editor.presetText : ""
        font: Theme.bodyLarge
        Accessible.name: root.editor ? root.editor.presetLabel : ""

        onActivated: index => {
            root.editor.pickPreset(picker.valueAt(index))
            picker.currentIndex = Qt.binding(() => root.editor ? root.editor.presetIndex : -1)
        }

        contentItem: Item {
            implicitHeight: 44

            Text {
                id: tune
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "tune"
                font.family: Theme.symbolFamily
                font.pixelSize: 20
                color: Theme.onSurfaceVariant
            }
            Column {
                x: tune.x + tune.width + 12
                width: parent.width - x - 36
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0

                Text {
                    width: parent.width
                    text: root.editor ? root.editor.presetLabel : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.labelSmall
                    color: Theme.onSurfaceVariant
                }
                Text {
                    objectName: "deviceParams.presetPicker.text"
                    width: parent.width
                    text: picker.displayText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.bodyLarge
                    color: Theme.onSurface
                }
            }
        }
        indicator: Text {
            x: picker.width - width - 12
            anchors.verticalCenter: picker.verticalCenter
            text: "arrow_drop_down"
            font.family: Theme.symbolFamily
            font.pixelSize: 24
            color: Theme.onSurfaceVariant
        }
        background: Rectangle {
            radius: Theme.fieldRadius
            color: "transparent"
            border.width: picker.activeFocus ? Theme.fieldFocusedOutlineWidth : Theme.fieldOutlineWidth
            border.color: picker.activeFocus ? Theme.primary : Theme.fieldOutline
        }
        delegate: ItemDelegate {
            required property var modelData
            required property int index

            objectName: "deviceParams.preset." + modelData.value
            width: picker.width
            highlighted: picker.highlightedIndex === index
            contentItem: Text {
                text: modelData.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.bodyLarge
                color: Theme.onSurface
                verticalAlignment: Text.AlignVCenter
            }
        }
        popup.background: Rectangle {
            color: Theme.surfaceContainerHigh
            radius: 8
        }
    }

    // Full form: the mode as radio rows.
    Column {
        visible: !root.compact
        width: root.width
        spacing: 0

        SettingsFieldLabel {
            text: root.editor ? root.editor.modeLabel : ""
        }
        Repeater {
            model: root.editor && !root.compact ? root.editor.modes : []

            SettingsChoiceTile {
                required property var modelData

                objectName: "deviceParams.mode." + modelData.mode
                width: root.width
                title: modelData.label
                subtitle: modelData.description
                selected: modelData.selected
                onTap: root.editor.pickMode(modelData.mode)
            }
        }
    }

    // Compact form: the mode as three pills and the chosen one's description.
    Column {
        objectName: "deviceParams.compactModes"
        visible: root.compact
        width: root.width
        spacing: 6

        Row {
            id: pills
            width: parent.width
            spacing: 8

            Repeater {
                model: root.editor && root.compact ? root.editor.modes : []

                Rectangle {
                    required property var modelData

                    objectName: "deviceParams.pill." + modelData.mode
                    width: (pills.width - 2 * pills.spacing) / 3
                    height: 36
                    radius: 10
                    color: modelData.selected ? Theme.faded(Theme.primary, 0.12) : "transparent"
                    border.width: 1
                    border.color: modelData.selected ? Theme.primary : Theme.outlineVariant
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.label
                    Accessible.checked: modelData.selected

                    Text {
                        anchors.centerIn: parent
                        width: parent.width - 8
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData.shortLabel
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.labelLarge.family
                        font.pixelSize: Theme.labelLarge.pixelSize
                        font.weight: modelData.selected ? Font.Bold : Font.Normal
                        color: modelData.selected ? Theme.primary : Theme.onSurfaceVariant
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.editor.pickMode(modelData.mode)
                    }
                }
            }
        }
        Text {
            objectName: "deviceParams.modeDescription"
            width: parent.width
            text: root.editor ? root.editor.modeDescription : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.labelSmall
            color: Theme.onSurfaceVariant
        }
    }

    // Full form: the switch that opens the custom fields.
    SettingsSwitchRow {
        objectName: "deviceParams.customSwitch"
        visible: !root.compact && root.editor !== null && !root.editor.fieldsShown
        width: root.width
        icon: "tune"
        title: root.editor ? root.editor.customTitle : ""
        subtitle: root.editor ? root.editor.customSubtitle : ""
        value: false
        onChanged: value => {
            if (value)
                root.editor.showCustomFields()
        }
    }

    // Compact form: the row that opens the custom fields.
    SettingsRow {
        objectName: "deviceParams.customRow"
        visible: root.compact && root.editor !== null && !root.editor.fieldsShown
        width: root.width
        icon: "notes"
        title: root.editor ? root.editor.customTitle : ""
        tappable: true
        onTap: root.editor.showCustomFields()

        Text {
            text: "chevron_right"
            font.family: Theme.symbolFamily
            font.pixelSize: 22
            color: Theme.onSurfaceVariant
        }
    }

    // The five header fields and "Save as preset".
    Column {
        visible: root.editor !== null && root.editor.fieldsShown
        width: root.width
        spacing: root.compact ? 8 : 12

        Repeater {
            model: root.editor ? root.editor.fields : []

            Column {
                id: field

                required property var modelData

                width: root.width
                spacing: 0

                SettingsFieldLabel {
                    text: field.modelData.label
                }
                TextField {
                    objectName: "deviceParams.field." + field.modelData.key
                    width: parent.width
                    text: root.editor ? root.editor.form[field.modelData.key] : ""
                    placeholderText: field.modelData.hint
                    font: Theme.bodyLarge
                    color: Theme.onSurface
                    placeholderTextColor: Theme.faded(Theme.onSurfaceVariant, 0.7)
                    selectByMouse: true
                    Accessible.name: field.modelData.label
                    onTextEdited: root.editor.form[field.modelData.key] = text
                    background: Rectangle {
                        radius: Theme.fieldRadius
                        color: "transparent"
                        border.width: parent.activeFocus ? Theme.fieldFocusedOutlineWidth : Theme.fieldOutlineWidth
                        border.color: parent.activeFocus ? Theme.primary : Theme.fieldOutline
                    }
                }
            }
        }
        Button {
            id: saveAsPreset
            objectName: "deviceParams.saveAsPreset"
            width: root.width
            height: Theme.buttonMinimumHeight
            flat: true
            font: Theme.buttonLabel
            onClicked: root.editor.saveAsPreset(saveAsPreset)

            contentItem: Row {
                spacing: 8

                Item {
                    width: (saveAsPreset.availableWidth - icon.width - label.implicitWidth - 8) / 2
                    height: 1
                }
                Text {
                    id: icon
                    anchors.verticalCenter: parent.verticalCenter
                    text: "save"
                    font.family: Theme.symbolFamily
                    font.pixelSize: 18
                    color: Theme.primary
                }
                Text {
                    id: label
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.editor ? root.editor.saveAsPresetText : ""
                    textFormat: Text.PlainText
                    font: Theme.buttonLabel
                    color: Theme.primary
                }
            }
            background: Rectangle {
                radius: Theme.buttonRadius
                color: saveAsPreset.down ? Theme.faded(Theme.primary, 0.12) : "transparent"
                border.width: 1
                border.color: Theme.outline
            }
        }
    }
}
