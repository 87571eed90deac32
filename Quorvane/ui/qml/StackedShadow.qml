import QtQuick

// A drop shadow for a rounded rectangle, drawn as five stacked translucent outlines that grow by
// radius / 5 each (the software scene graph has no shader effects). Fill the target with it and
// put it below the target.
Item {
    id: root

    required property real cornerRadius
    property color color: Qt.rgba(0, 0, 0, 0.15)
    property real radius: 10
    property real offsetX: 0
    property real offsetY: 4

    Repeater {
        model: 5
        delegate: Rectangle {
            required property int index
            readonly property real spread: (index + 1) * root.radius / 5
            x: root.offsetX - spread
            y: root.offsetY - spread
            width: root.width + 2 * spread
            height: root.height + 2 * spread
            radius: root.cornerRadius + spread
            // Five layers overlap at the centre to the shadow's own opacity.
            color: Qt.rgba(0, 0, 0, 1 - Math.pow(1 - root.color.a, 1 / 5))
        }
    }
}
