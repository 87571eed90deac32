import QtQuick
import QtQuick.Window

// The reference for the home window's first paint: one QML window of its size, shown at start.
Window {
    visible: true
    title: "bare window"
    width: 1200
    height: 750
    color: "#f7f7f8"

    Text {
        anchors.centerIn: parent
        text: "bare"
    }
}
