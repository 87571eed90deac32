import QtQuick
import Quorvane

// The prompt's icon, large, on a tinted circle of its colour.
Rectangle {
    id: root
    property string icon
    property color tint

    implicitWidth: 64
    implicitHeight: 64
    radius: 32
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
    Image {
        anchors.centerIn: parent
        sourceSize: Qt.size(28, 28)
        source: Theme.symbol(root.icon, root.tint)
    }
}
