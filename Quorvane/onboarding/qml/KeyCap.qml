import QtQuick
import Quorvane

// One key cap showing its text unchanged: white, radius 8, a faint shadow one point down.
Item {
    id: root
    property string text

    implicitWidth: Math.max(28, label.implicitWidth) + 12
    implicitHeight: Math.max(28, label.implicitHeight)

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 1
        anchors.bottomMargin: -1
        radius: Theme.cornerRadius.small
        color: Qt.rgba(0, 0, 0, 0.08)
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.cornerRadius.small
        color: "white"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.15)
    }
    Text {
        id: label
        objectName: "keyCapText"
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        font: Theme.font("Outfit-Medium", Theme.fontSize.body)
        color: Theme.ink
    }
}
