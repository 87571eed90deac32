import QtQuick
import Quorvane

// One key cap with its text.
Item {
    id: root
    property string key

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 12

    Rectangle {
        // The shadow: black at 10 %, one point down.
        anchors.fill: parent
        anchors.topMargin: 1
        anchors.bottomMargin: -1
        radius: Theme.cornerRadius.small
        color: Qt.rgba(0, 0, 0, 0.1)
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.cornerRadius.small
        color: Theme.warmBackgroundSecondary
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.15)
    }
    Text {
        id: label
        objectName: "keyCapText"
        anchors.centerIn: parent
        text: root.key
        textFormat: Text.PlainText
        font: Theme.font("Outfit-SemiBold", Theme.fontSize.body)
    }
}
