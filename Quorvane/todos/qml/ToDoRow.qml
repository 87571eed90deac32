import QtQuick
import QtQuick.Layouts
import Quorvane

// One to-do: check control, text with its due-date badge, the time, and the drag handle of a
// reorderable row. row: a map of ToDoContentModel.rows. A reorderable row takes drops of other
// to-dos dragged by their handle within this window; nothing from other programs.
Rectangle {
    id: root
    required property var row
    signal toggleRequested()
    signal editRequested()
    signal dropped(string droppedId)

    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    implicitHeight: content.implicitHeight + 24
    radius: Theme.cornerRadius.large
    color: "white"
    border.width: 4
    border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.4)
    opacity: row.isCompleted ? 0.6 : 1

    ButtonBase { anchors.fill: parent; onClicked: root.editRequested() }

    RowLayout {
        id: content
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 16; rightMargin: 16; topMargin: 12 }
        spacing: 12

        Image {
            objectName: "checkControl"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 4
            sourceSize: Qt.size(22, 22)
            source: root.row.isCompleted ? Theme.symbol("checkmark.circle.fill", "green")
                                         : Theme.symbol("circle", Qt.rgba(0, 0, 0, 0.3))
            ButtonBase { anchors.fill: parent; focusRadius: width / 2; onClicked: root.toggleRequested() }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 16
            Text {
                objectName: "todoText"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: root.row.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.font("Outfit-Regular", 14)
                color: root.row.isCompleted ? root.secondary : Theme.ink
                // Rows are built anew for every change of the list.
                Component.onCompleted: font.strikeout = root.row.isCompleted
            }
            DueDateBadge {
                visible: root.row.hasDueDate
                text: root.row.dueBadgeText || ""
                icon: root.row.dueBadgeIcon || "calendar"
                badgeColor: root.row.dueBadgeColor || "secondary"
                isCompleted: root.row.isCompleted
            }
        }
        Text {
            objectName: "timeText"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 8
            text: root.row.timeText
            font: Theme.font("Outfit-Regular", 12)
            color: root.secondary
        }
        Item {
            objectName: "dragHandle"
            visible: root.row.showDragHandle
            Layout.preferredWidth: 20
            Layout.fillHeight: true
            Image {
                anchors.centerIn: parent
                sourceSize: Qt.size(14, 14)
                source: Theme.symbol("line.3.horizontal", Qt.rgba(0, 0, 0, 0.4))
            }
            MouseArea {
                id: handleArea
                anchors.fill: parent
                drag.target: preview
                onClicked: root.editRequested()
                onReleased: {
                    if (preview.Drag.active)
                        preview.Drag.drop();
                    preview.x = 0;
                    preview.y = 0;
                }
            }
            // What follows the pointer: the handle symbol and the text on one line.
            Rectangle {
                id: preview
                property string todoId: root.row.id
                visible: Drag.active
                width: Math.min(previewRow.implicitWidth + 24, 320)
                height: previewRow.implicitHeight + 16
                radius: 8
                color: "white"
                border.color: Qt.rgba(0, 0, 0, 0.15)
                z: 100
                Drag.active: handleArea.drag.active
                Drag.keys: ["quorvane-todo"]
                Drag.hotSpot.x: 10
                Drag.hotSpot.y: height / 2
                Row {
                    id: previewRow
                    anchors.centerIn: parent
                    spacing: 8
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        sourceSize: Qt.size(12, 12)
                        source: Theme.symbol("line.3.horizontal", Qt.rgba(0, 0, 0, 0.5))
                    }
                    Text {
                        width: Math.min(implicitWidth, 270)
                        text: root.row.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: Theme.font("Outfit-Regular", 13)
                    }
                }
            }
        }
    }

    DropArea {
        objectName: "dropArea"
        anchors.fill: parent
        enabled: root.row.showDragHandle
        keys: ["quorvane-todo"]
        onDropped: (drop) => {
            const id = drop.source && drop.source.todoId !== undefined ? drop.source.todoId : "";
            root.dropped(id);
        }
    }
}
