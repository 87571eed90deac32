import QtQuick
import QtQuick.Layouts
import Quorvane

// A segmented choice: the selected segment filled with the accent, the others plain on the track.
Rectangle {
    id: picker

    property var labels: []
    property int currentIndex: 0
    signal activated(int index)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: segments.implicitHeight + 4
    radius: 9
    color: Qt.rgba(0, 0, 0, 0.06)

    Row {
        id: segments
        anchors.centerIn: parent
        Repeater {
            model: picker.labels
            delegate: Rectangle {
                id: segment
                required property string modelData
                required property int index
                readonly property bool selected: index === picker.currentIndex
                objectName: "segment" + index
                implicitWidth: label.implicitWidth + 28
                implicitHeight: label.implicitHeight + 12
                radius: 7
                color: selected ? Theme.accent : "transparent"
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: segment.modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: segment.selected ? Font.DemiBold : Font.Normal
                    color: segment.selected ? "white" : Theme.ink
                }
                ButtonBase {
                    anchors.fill: parent
                    focusRadius: segment.radius
                    onClicked: picker.activated(segment.index)
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }
}
