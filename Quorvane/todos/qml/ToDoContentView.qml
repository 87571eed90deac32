import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The Tasks page: header with the counts and buttons, filter pills, and the list or one of its
// empty states; the add and edit sheets over it. page is a ToDoContentModel.
Rectangle {
    id: root
    objectName: "toDoContentView"
    required property var page

    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    color: Theme.warmBackground

    Component.onCompleted: root.page.appear()

    function reorder(droppedId, targetId) { root.page.handleDrop(droppedId, targetId) }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.leftMargin: 64
            Layout.rightMargin: 64
            Layout.bottomMargin: 16
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                Text { text: qsTr("Tasks"); font: Theme.font("Outfit-Bold", 24); color: Theme.ink }
                Item { Layout.fillWidth: true }
                Rectangle {
                    objectName: "addTaskButton"
                    implicitWidth: addRow.implicitWidth + 32
                    implicitHeight: addRow.implicitHeight + 20
                    radius: Theme.cornerRadius.pill
                    color: Theme.brandPrimary
                    border.width: 4
                    border.color: Theme.ink
                    Row {
                        id: addRow
                        anchors.centerIn: parent
                        spacing: 6
                        Image { anchors.verticalCenter: parent.verticalCenter; sourceSize: Qt.size(12, 12); source: Theme.symbol("plus", "white") }
                        Text { text: qsTr("Add Task"); font: Theme.font("Outfit-SemiBold", 13); color: "white" }
                    }
                    ButtonBase { anchors.fill: parent; onClicked: root.page.openAddModal() }
                }
                Item {
                    objectName: "clearButton"
                    visible: root.page.completedCount > 0
                    implicitWidth: clearRow.implicitWidth
                    implicitHeight: clearRow.implicitHeight
                    Row {
                        id: clearRow
                        spacing: 4
                        Image { anchors.verticalCenter: parent.verticalCenter; sourceSize: Qt.size(14, 14); source: Theme.symbol("trash", Theme.ink) }
                        Text {
                            objectName: "clearLabel"
                            text: root.page.clearLabel
                            font: Theme.font("Outfit-Regular", 13)
                            color: Theme.ink
                        }
                    }
                    ButtonBase { anchors.fill: parent; onClicked: root.page.clearCompleted() }
                }
            }
            Text {
                objectName: "subtitle"
                text: root.page.subtitle
                font: Theme.font("Outfit-Regular", 13)
                color: root.secondary
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            clip: true

            ColumnLayout {
                x: 64
                y: 8
                width: scroll.availableWidth - 128
                spacing: 20

                Row {
                    objectName: "filterPills"
                    visible: root.page.showPills
                    spacing: 8
                    Repeater {
                        model: root.page.filterPills
                        FilterPill {
                            required property var modelData
                            required property int index
                            objectName: "filterPill" + index
                            title: modelData.title
                            count: modelData.count
                            isSelected: modelData.isSelected
                            onClicked: root.page.selectFilter(index)
                        }
                    }
                }

                ColumnLayout {
                    objectName: "loadingState"
                    visible: root.page.contentState === "loading"
                    Layout.fillWidth: true
                    // A layout is only as wide as its widest line unless told it may grow.
                    Layout.maximumWidth: Number.POSITIVE_INFINITY
                    Layout.topMargin: 60
                    Layout.bottomMargin: 60
                    spacing: 12
                    BusyIndicator { Layout.alignment: Qt.AlignHCenter; scale: 0.8; running: parent.visible }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Loading tasks...")
                        font: Theme.font("Outfit-Regular", 13)
                        color: root.secondary
                    }
                }

                ColumnLayout {
                    objectName: "noTodosState"
                    visible: root.page.contentState === "noTodos"
                    Layout.fillWidth: true
                    // A layout is only as wide as its widest line unless told it may grow.
                    Layout.maximumWidth: Number.POSITIVE_INFINITY
                    Layout.topMargin: 60
                    Layout.bottomMargin: 60
                    spacing: 16
                    Image { Layout.alignment: Qt.AlignHCenter; sourceSize: Qt.size(40, 40); source: Theme.symbol("checklist", Qt.rgba(0, 0, 0, 0.25)) }
                    Text { Layout.alignment: Qt.AlignHCenter; text: qsTr("No tasks yet"); font: Theme.font("Outfit-SemiBold", 14); color: Theme.ink }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Select text anywhere and press")
                        font: Theme.font("Outfit-Regular", 13)
                        color: root.secondary
                    }
                    ShortcutDisplayView { objectName: "todoShortcut"; Layout.alignment: Qt.AlignHCenter; caps: root.page.shortcutCaps }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("to extract tasks from any text")
                        font: Theme.font("Outfit-Regular", 13)
                        color: root.secondary
                    }
                }

                ColumnLayout {
                    objectName: "emptyFilterState"
                    visible: root.page.contentState === "emptyFilter"
                    Layout.fillWidth: true
                    // A layout is only as wide as its widest line unless told it may grow.
                    Layout.maximumWidth: Number.POSITIVE_INFINITY
                    Layout.topMargin: 60
                    Layout.bottomMargin: 60
                    spacing: 12
                    Image {
                        Layout.alignment: Qt.AlignHCenter
                        sourceSize: Qt.size(32, 32)
                        source: Theme.symbol(root.page.emptySymbol, Qt.rgba(0, 0, 0, 0.25))
                    }
                    Text {
                        objectName: "emptyFilterText"
                        Layout.alignment: Qt.AlignHCenter
                        text: root.page.emptyText
                        font: Theme.font("Outfit-Regular", 13)
                        color: root.secondary
                    }
                }

                ColumnLayout {
                    objectName: "todoList"
                    visible: root.page.contentState === "list"
                    Layout.fillWidth: true
                    spacing: 12
                    Repeater {
                        model: root.page.rows
                        delegate: Loader {
                            id: entry
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            Layout.topMargin: modelData.kind === "header" ? (modelData.first ? 4 : 12) : 0
                            sourceComponent: modelData.kind === "header" ? headerComponent : rowComponent
                            Component {
                                id: headerComponent
                                Text {
                                    text: entry.modelData.title
                                    font: Theme.font("Outfit-SemiBold", 12)
                                    color: root.secondary
                                }
                            }
                            Component {
                                id: rowComponent
                                ToDoRow {
                                    objectName: "todoRow" + entry.index
                                    row: entry.modelData
                                    onToggleRequested: root.page.toggleTask(entry.modelData.id)
                                    onEditRequested: root.page.editTask(entry.modelData.id)
                                    // On a later turn: the new order rebuilds every row, and this drop is
                                    // still inside the dragged row's release handler.
                                    onDropped: (droppedId) => Qt.callLater(root.reorder, droppedId, entry.modelData.id)
                                }
                            }
                        }
                    }
                }
                Item { implicitHeight: 16 }
            }
        }
        KeepFocusInView { flickable: scroll.contentItem }
    }

    DismissableModalModifier {
        objectName: "editModalOverlay"
        isPresented: root.page.showEditModal
        onDismissRequested: root.page.showEditModal = false
        modalContent: Component { EditTaskModal { sheet: root.page.editSheet } }
    }
    DismissableModalModifier {
        objectName: "addModalOverlay"
        isPresented: root.page.showAddModal
        onDismissRequested: root.page.showAddModal = false
        modalContent: Component { AddTaskModal { sheet: root.page.addSheet } }
    }
}
