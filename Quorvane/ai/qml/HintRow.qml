import QtQuick
import Quorvane

// A light bulb and a hint.
Row {
    property string text
    spacing: 6
    Image {
        anchors.verticalCenter: parent.verticalCenter
        sourceSize: Qt.size(11, 11)
        source: Theme.symbol("lightbulb.fill", "gold")
    }
    Text {
        text: parent.text
        font.pixelSize: 12
        color: Qt.rgba(0, 0, 0, 0.5)
    }
}
