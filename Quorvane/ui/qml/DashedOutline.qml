import QtQuick
import QtQuick.Shapes

// A line dashed 5 on, 3 off (in line widths, as QPen counts) around a rounded rectangle, inside its
// edge. Fill the target with it.
Shape {
    id: root

    property real cornerRadius: 8
    property real lineWidth: 1
    property color strokeColor: Qt.rgba(0, 0, 0, 0.1)

    readonly property real inset: lineWidth / 2
    readonly property real r: Math.max(0, Math.min(cornerRadius - inset, width / 2 - inset, height / 2 - inset))

    ShapePath {
        strokeWidth: root.lineWidth
        strokeColor: root.strokeColor
        strokeStyle: ShapePath.DashLine
        // A literal: bound through a var property, the compiled binding leaves the pattern empty (solid).
        dashPattern: [5, 3]
        fillColor: "transparent"
        startX: root.inset + root.r
        startY: root.inset
        PathLine { x: root.width - root.inset - root.r; y: root.inset }
        PathArc { x: root.width - root.inset; y: root.inset + root.r; radiusX: root.r; radiusY: root.r }
        PathLine { x: root.width - root.inset; y: root.height - root.inset - root.r }
        PathArc { x: root.width - root.inset - root.r; y: root.height - root.inset; radiusX: root.r; radiusY: root.r }
        PathLine { x: root.inset + root.r; y: root.height - root.inset }
        PathArc { x: root.inset; y: root.height - root.inset - root.r; radiusX: root.r; radiusY: root.r }
        PathLine { x: root.inset; y: root.inset + root.r }
        PathArc { x: root.inset + root.r; y: root.inset; radiusX: root.r; radiusY: root.r }
    }
}
