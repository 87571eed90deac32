import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// A switch with its symbol, title and subtitle.
SettingsRow {
    id: row

    property bool isOn: false
    signal toggled(bool on)

    Switch {
        objectName: "toggle"
        checked: row.isOn
        onToggled: row.toggled(checked)
    }
}
