import QtQuick
import Quorvane

// The mark of the control that holds the keyboard: an accent ring `offset` outside its parent's
// shape (on its edge with 0), following the parent's corner radius.
Rectangle {
    objectName: "focusRing"
    property bool shown: false
    property real offset: 3
    property real cornerRadius: 0

    anchors.fill: parent
    anchors.margins: -offset
    radius: cornerRadius + offset
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: shown
}
