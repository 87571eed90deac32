import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// Changes or deletes one entry; deleting asks first. modal is an EditEntryModalModel.
Rectangle {
    id: root
    objectName: "editEntryModal"
    required property var modal

    width: 420
    implicitHeight: column.implicitHeight
    radius: Theme.cornerRadius.large
    color: "white"
    clip: true
    // It opens with the keyboard in its first field; Return in a field saves nothing (only the button does).
    Component.onCompleted: (root.modal.isRule ? fromField : wordField).forceActiveFocus()

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        Text {
            Layout.fillWidth: true
            Layout.margins: 20
            text: root.modal.title
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(0, 0, 0, 0.1) }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 20

            RowLayout {
                visible: root.modal.isRule
                Layout.fillWidth: true
                spacing: 12
                DictionaryTextField {
                    id: fromField
                    objectName: "fromField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("From")
                    text: root.modal.fromText
                    onTextEdited: root.modal.fromText = text
                }
                Image { sourceSize: Qt.size(14, 14); source: Theme.symbol("arrow.right", Qt.rgba(0, 0, 0, 0.5)) }
                DictionaryTextField {
                    objectName: "toField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("To")
                    text: root.modal.toText
                    onTextEdited: root.modal.toText = text
                }
            }
            DictionaryTextField {
                id: wordField
                objectName: "wordField"
                visible: !root.modal.isRule
                Layout.fillWidth: true
                placeholderText: qsTr("Word")
                text: root.modal.wordText
                onTextEdited: root.modal.wordText = text
            }
            Text {
                objectName: "errorMessage"
                visible: root.modal.errorMessage !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: root.modal.errorMessage
                font.pixelSize: 12
                color: "red"
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(0, 0, 0, 0.1) }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 12
            PillButton {
                objectName: "deleteButton"
                symbol: "trash"
                label: qsTr("Delete")
                textColor: "red"
                color: Qt.rgba(1, 0, 0, 0.1)
                onClicked: root.modal.requestDelete()
            }
            Item { Layout.fillWidth: true }
            PillButton {
                objectName: "saveButton"
                label: qsTr("Save")
                outlined: true
                enabled: root.modal.canSave
                color: enabled ? Theme.brandPrimary : "gray"
                onClicked: root.modal.saveChanges()
            }
        }
    }

    // The delete confirmation, over the whole modal.
    DeleteConfirmation {
        visible: root.modal.showDeleteConfirmation
        title: root.modal.deleteTitle
        message: root.modal.deleteMessage
        onCancelled: root.modal.cancelDelete()
        onConfirmed: root.modal.confirmDelete()
    }
}
