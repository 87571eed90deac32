import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// A permission: "Enabled" in the success colour when granted, else a button to the settings.
SettingsRow {
    id: row

    property bool granted: false
    signal grant()

    RowLayout {
        visible: row.granted
        spacing: 4
        Image {
            sourceSize: Qt.size(14, 14)
            source: Theme.symbol("checkmark.circle.fill", Theme.success)
        }
        Text {
            objectName: "enabledLabel"
            text: "Enabled"
            textFormat: Text.PlainText
            font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
            color: Theme.success
        }
    }
    Button {
        objectName: "grantAccess"
        visible: !row.granted
        text: "Grant Access"
        highlighted: true
        onClicked: row.grant()
    }
}
