import QtQuick
import Quorvane

// A step's round badge: the tint at 15 % behind a symbol.
Rectangle {
    id: root
    property alias source: symbol.source
    property color tint: Theme.brandPrimary
    property real diameter: 80
    property real symbolSize: 36

    implicitWidth: diameter
    implicitHeight: diameter
    radius: diameter / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)

    Image {
        id: symbol
        anchors.centerIn: parent
        sourceSize: Qt.size(root.symbolSize, root.symbolSize)
    }
}
