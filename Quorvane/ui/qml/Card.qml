import QtQuick
import Quorvane

// The white card of every page: radius 24, outlined 4 wide in ink at 40 %.
Rectangle {
    default property alias content: inner.data

    color: "white"
    radius: Theme.cornerRadius.large
    border.width: 4
    border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.4)
    implicitHeight: inner.childrenRect.height
    clip: true

    Item {
        id: inner
        anchors.fill: parent
    }
}
