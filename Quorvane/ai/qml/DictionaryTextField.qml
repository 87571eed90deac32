import QtQuick
import QtQuick.Controls
import Quorvane

// A dictionary modal's text field: plain, 12 inside, a light outline; the accent ring while it holds
// the keyboard.
TextField {
    id: field
    font.pixelSize: 14
    padding: 12
    background: Rectangle {
        radius: 8
        color: "white"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.1)
        FocusRing { shown: field.activeFocus; offset: 0; cornerRadius: parent.radius }
    }
}
