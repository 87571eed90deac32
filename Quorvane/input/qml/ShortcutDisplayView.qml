import QtQuick
import Quorvane

// A shortcut as a row of key caps, modifiers first.
Row {
    property var caps: []
    spacing: 4
    Repeater {
        model: parent.caps
        KeyboardKeyView { key: modelData }
    }
}
