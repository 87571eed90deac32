import QtQuick
import Quorvane

// One choice in the editor's row of icons.
Rectangle {
    id: root
    property string icon
    property bool isSelected: false
    property color tint
    signal clicked()

    implicitWidth: 36
    implicitHeight: 36
    radius: Theme.cornerRadius.small
    color: isSelected ? Qt.rgba(tint.r, tint.g, tint.b, 0.15) : "transparent"
    border.width: 2
    border.color: isSelected ? tint : "transparent"
    Image {
        anchors.centerIn: parent
        sourceSize: Qt.size(18, 18)
        source: Theme.symbol(root.icon, root.isSelected ? root.tint : Theme.inkSecondary)
    }
    ButtonBase { anchors.fill: parent; focusRadius: root.radius; onClicked: root.clicked() }
}
