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
    Rectangle {
        objectName: "deleteConfirmation"
        anchors.fill: parent
        visible: root.modal.showDeleteConfirmation
        radius: Theme.cornerRadius.large
        color: Qt.rgba(0, 0, 0, 0.4)
        MouseArea { anchors.fill: parent; onClicked: root.modal.cancelDelete() }

        Rectangle {
            anchors.centerIn: parent
            width: 320
            implicitHeight: confirm.implicitHeight + 52
            radius: Theme.cornerRadius.large
            color: "white"
            MouseArea { anchors.fill: parent }
            ColumnLayout {
                id: confirm
                x: 24
                y: 28
                width: parent.width - 48
                spacing: 0
                Image {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 16
                    sourceSize: Qt.size(36, 36)
                    source: Theme.symbol("exclamationmark.triangle.fill", "orange")
                }
                Text {
                    objectName: "deleteTitle"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.modal.deleteTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 24
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.modal.deleteMessage
                    font.pixelSize: 13
                    color: Qt.rgba(0, 0, 0, 0.5)
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12
                    PillButton {
                        objectName: "cancelDelete"
                        label: qsTr("Cancel")
                        textColor: Qt.rgba(0, 0, 0, 0.5)
                        color: Qt.rgba(0, 0, 0, 0.05)
                        onClicked: root.modal.cancelDelete()
                    }
                    PillButton {
                        objectName: "confirmDelete"
                        label: qsTr("Delete")
                        color: "red"
                        onClicked: root.modal.confirmDelete()
                    }
                }
            }
        }
    }
}
