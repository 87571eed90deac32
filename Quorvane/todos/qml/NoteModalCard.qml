import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The add or edit note modal; editing adds a confirmed delete. modal is a NoteModalModel.
Rectangle {
    id: root
    required property var modal

    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    width: 480
    implicitHeight: column.implicitHeight + 52
    radius: Theme.cornerRadius.large
    color: "white"
    clip: true

    ColumnLayout {
        id: column
        x: 24
        y: 28
        width: parent.width - 48
        spacing: 0

        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
            text: root.modal.title
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.bottomMargin: 24
            Layout.preferredHeight: Math.min(200, Math.max(120, editor.implicitHeight + 12))
            radius: 8
            color: Qt.rgba(0.5, 0.5, 0.5, 0.1)
            Text {
                visible: root.modal.text === ""
                x: 12
                y: 8
                text: root.modal.placeholder
                font: Theme.font("Outfit-Regular", 14)
                color: Qt.rgba(0, 0, 0, 0.25)
            }
            ScrollView {
                anchors.fill: parent
                FormTextArea {
                    id: editor
                    objectName: "noteEditor"
                    text: root.modal.text
                    onTextChanged: if (text !== root.modal.text) root.modal.text = text
                    wrapMode: TextArea.Wrap
                    textFormat: TextEdit.PlainText
                    font: Theme.font("Outfit-Regular", 14)
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 8
                    bottomPadding: 4
                    background: null
                    Component.onCompleted: focusLater.start()
                    onSubmitted: root.modal.submit()
                }
            }
            FocusRing { shown: editor.activeFocus; offset: 0; cornerRadius: parent.radius }
            Timer { id: focusLater; interval: 100; onTriggered: editor.forceActiveFocus() }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            PillButton {
                objectName: "deleteButton"
                visible: root.modal.isEdit
                symbol: "trash"
                label: qsTr("Delete")
                textColor: "red"
                color: Qt.rgba(1, 0, 0, 0.1)
                onClicked: root.modal.requestDelete()
            }
            Item { Layout.fillWidth: true }
            PillButton {
                objectName: "submitButton"
                label: root.modal.isEdit ? qsTr("Save") : qsTr("Add")
                outlined: true
                enabled: root.modal.canSubmit
                color: enabled ? Theme.brandPrimary : "gray"
                onClicked: root.modal.submit()
            }
        }
    }

    DeleteConfirmation {
        visible: root.modal.showDeleteConfirmation
        title: root.modal.deleteTitle
        onCancelled: root.modal.cancelDelete()
        onConfirmed: root.modal.confirmDelete()
    }
}
