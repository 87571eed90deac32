import QtQuick
import Quorvane

// A quick due-date choice of the task sheets.
Rectangle {
    id: chip
    property string title
    signal clicked()

    implicitWidth: label.implicitWidth + 28
    implicitHeight: label.implicitHeight + 16
    radius: 16
    color: Qt.rgba(0.5, 0.5, 0.5, 0.1)
    Text {
        id: label
        anchors.centerIn: parent
        text: chip.title
        font: Theme.font("Outfit-SemiBold", 13)
        color: Theme.ink
    }
    ButtonBase { anchors.fill: parent; focusRadius: chip.radius; onClicked: chip.clicked() }
}
