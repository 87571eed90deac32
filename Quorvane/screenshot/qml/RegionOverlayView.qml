import QtQuick
import Quorvane

// The frozen screen, dimmed but for the selection, with the selection's outline and size label,
// and the hint before the first drag. Every decision comes from `selection` (a SelectionModel).
Item {
    id: root

    required property QtObject selection
    required property var frozen

    readonly property rect area: selection.selectionRect
    readonly property bool selecting: selection.hasSelection
    readonly property color dim: Qt.rgba(0, 0, 0, 0.4)

    StillImage {
        objectName: "frozen"
        anchors.fill: parent
        image: root.frozen
    }

    // Dimmed everywhere but inside the selection: four bands around it, or one over everything.
    Rectangle {
        objectName: "dimAll"
        anchors.fill: parent
        visible: !root.selecting
        color: root.dim
    }
    Rectangle {
        visible: root.selecting
        x: 0; y: 0; width: root.width; height: root.area.y
        color: root.dim
    }
    Rectangle {
        visible: root.selecting
        x: 0; y: root.area.y + root.area.height
        width: root.width; height: root.height - y
        color: root.dim
    }
    Rectangle {
        visible: root.selecting
        x: 0; y: root.area.y; width: root.area.x; height: root.area.height
        color: root.dim
    }
    Rectangle {
        visible: root.selecting
        x: root.area.x + root.area.width; y: root.area.y
        width: root.width - x; height: root.area.height
        color: root.dim
    }

    Rectangle {
        objectName: "outline"
        visible: root.selecting
        x: root.area.x - 1; y: root.area.y - 1
        width: root.area.width + 2; height: root.area.height + 2
        color: "transparent"
        border.color: "white"
        border.width: 2
    }

    Rectangle {
        id: label
        objectName: "sizeLabel"
        visible: root.selecting
        readonly property point at: root.selection.labelPositionFor(root.area, Qt.size(width, height), Qt.size(root.width, root.height))
        x: at.x
        y: at.y
        width: labelText.implicitWidth
        height: labelText.implicitHeight
        color: Qt.rgba(0, 0, 0, 0.7)
        Text {
            id: labelText
            text: root.selection.labelText
            color: "white"
            font.family: "monospace"
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }

    Text {
        objectName: "hint"
        visible: root.selection.hintVisible
        anchors.centerIn: parent
        text: "Drag to select region. Esc to cancel."
        color: "white"
        font.pixelSize: 16
        font.weight: Font.Medium
    }
}
