import QtQuick
import QtQuick.Controls

// A dictionary modal's text field: plain, 12 inside, a light outline.
TextField {
    font.pixelSize: 14
    padding: 12
    background: Rectangle {
        radius: 8
        color: "white"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.1)
    }
}
