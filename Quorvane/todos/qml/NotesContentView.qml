import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The Notes page: the notes kept on this machine, newest first, and the two modals.
// page is a NotesContentModel.
Rectangle {
    id: root
    objectName: "notesContentView"
    required property var page

    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    color: Theme.warmBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.leftMargin: 64
            Layout.rightMargin: 64
            Layout.bottomMargin: 16
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 4
                Text { text: qsTr("Notes"); font: Theme.font("Outfit-Bold", 24); color: Theme.ink }
                Text {
                    text: qsTr("For quick thoughts you want to come back to")
                    font: Theme.font("Outfit-Regular", 13)
                    color: root.secondary
                }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "addNoteButton"
                Layout.alignment: Qt.AlignTop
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
                    Text { text: qsTr("Add Note"); font: Theme.font("Outfit-SemiBold", 13); color: "white" }
                }
                ButtonBase { anchors.fill: parent; onClicked: root.page.openAddModal() }
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            // The space above the first note is kept under the last one too, inside the scrolled content.
            contentHeight: noteList.y + noteList.implicitHeight + noteList.y
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            clip: true

            ColumnLayout {
                id: noteList
                x: 64
                y: 16
                width: scroll.availableWidth - 128
                spacing: 12

                Repeater {
                    model: root.page.notes
                    delegate: Rectangle {
                        id: card
                        required property var modelData
                        required property int index
                        objectName: "noteRow" + index
                        Layout.fillWidth: true
                        implicitHeight: cardColumn.implicitHeight + 36
                        radius: Theme.cornerRadius.large
                        color: "white"
                        border.width: 4
                        border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.4)
                        ColumnLayout {
                            id: cardColumn
                            x: 20
                            y: 18
                            width: parent.width - 40
                            spacing: 8
                            Text {
                                objectName: "noteText"
                                Layout.fillWidth: true
                                text: card.modelData.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font: Theme.font("Outfit-Regular", 14)
                                color: Theme.ink
                            }
                            Text {
                                text: card.modelData.createdText
                                font: Theme.font("Outfit-Regular", 12)
                                color: root.secondary
                            }
                        }
                        ButtonBase { anchors.fill: parent; onClicked: root.page.editRow(card.index) }
                    }
                }

                ColumnLayout {
                    objectName: "emptyState"
                    visible: root.page.notes.length === 0
                    Layout.fillWidth: true
                    // A layout is only as wide as its widest line unless told it may grow.
                    Layout.maximumWidth: Number.POSITIVE_INFINITY
                    Layout.topMargin: 40
                    Layout.bottomMargin: 40
                    spacing: 8
                    Image { Layout.alignment: Qt.AlignHCenter; sourceSize: Qt.size(32, 32); source: Theme.symbol("note.text", Qt.rgba(0, 0, 0, 0.25)) }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("No notes yet")
                        font: Theme.font("Outfit-Regular", 14)
                        color: root.secondary
                    }
                }
            }
        }
        KeepFocusInView { flickable: scroll.contentItem }
    }

    DismissableModalModifier {
        objectName: "addModalOverlay"
        isPresented: root.page.showAddModal
        onDismissRequested: root.page.showAddModal = false
        modalContent: Component { NoteModalCard { objectName: "addNoteModal"; modal: root.page.addModal } }
    }
    DismissableModalModifier {
        objectName: "editModalOverlay"
        isPresented: root.page.showEditModal
        onDismissRequested: root.page.showEditModal = false
        modalContent: Component { NoteModalCard { objectName: "editNoteModal"; modal: root.page.editModal } }
    }
}
