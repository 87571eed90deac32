import QtQuick
import Quorvane

// A filter chip with its count in a bubble (none at 0).
Rectangle {
    id: pill
    property string title
    property bool isSelected: false
    property int count: 0
    signal clicked()

    readonly property color textColor: isSelected ? "white" : Theme.ink
    implicitWidth: row.implicitWidth + 24
    implicitHeight: Math.max(20, row.implicitHeight) + 12
    radius: 16
    color: isSelected ? Theme.brandPrimary : Qt.rgba(0.5, 0.5, 0.5, 0.1)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.title
            font: Theme.font("Outfit-SemiBold", 13)
            color: pill.textColor
        }
        Rectangle {
            objectName: "countBubble"
            visible: pill.count >= 1
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(20, countText.implicitWidth + 8)
            height: 20
            radius: 10
            color: pill.isSelected ? Qt.rgba(1, 1, 1, 0.3) : Qt.rgba(0.5, 0.5, 0.5, 0.15)
            Text {
                id: countText
                anchors.centerIn: parent
                text: pill.count
                font: Theme.font("Outfit-Regular", 12)
                color: pill.textColor
            }
        }
    }
    ButtonBase { anchors.fill: parent; onClicked: pill.clicked() }
}
