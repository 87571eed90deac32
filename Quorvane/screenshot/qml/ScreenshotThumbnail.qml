import QtQuick
import QtQuick.Controls
import Quorvane

// The captured image as a button that opens it at full size.
Item {
    id: root

    property var image
    property real maxHeight: 150
    property real radius: 8
    property color borderColor: Qt.rgba(1, 1, 1, 0.2)
    property real borderWidth: 1
    signal clicked()

    readonly property real aspect: picture.implicitHeight > 0 ? picture.implicitWidth / picture.implicitHeight : 1
    implicitHeight: Math.min(maxHeight, picture.implicitHeight)
    implicitWidth: implicitHeight * aspect

    StillImage {
        id: picture
        anchors.fill: parent
        fit: true
        image: root.image
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: root.radius
        border.color: root.borderColor
        border.width: root.borderWidth
    }
    MouseArea {
        id: area
        objectName: "thumbnailButton"
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
    ToolTip.visible: area.containsMouse
    ToolTip.text: "Click to enlarge"
}
