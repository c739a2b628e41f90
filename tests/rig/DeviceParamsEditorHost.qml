import QtQuick
import Orvane

// The device-parameters editor on a page of its own, with the page's 16 px margins, for the
// editor's compact form before a screen shows it.
Rectangle {
    id: host

    property QtObject editor

    color: Theme.pageBackground

    SubscriptionDeviceParamsEditor {
        x: 16
        y: 16
        width: host.width - 32
        editor: host.editor
    }
}
