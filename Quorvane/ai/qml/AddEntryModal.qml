import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// Adds a protected word or a replacement rule. modal is an AddEntryModalModel.
Rectangle {
    id: root
    objectName: "addEntryModal"
    required property var modal

    width: 420
    implicitHeight: column.implicitHeight
    radius: Theme.cornerRadius.large
    color: "white"
    clip: true
    // It opens with the keyboard in its first field; Return in a field adds nothing (only the button does).
    Component.onCompleted: (root.modal.isRule ? fromField : wordField).forceActiveFocus()

    // A hidden field keeps the keyboard in Qt Quick: when the kind changes, the other kind's first field
    // takes it from the field that went (a closing card keeps it where it is).
    function keepKeyboardInSight() {
        if (!root.visible)
            return
        if (root.modal.isRule && wordField.activeFocus)
            fromField.forceActiveFocus()
        else if (!root.modal.isRule && (fromField.activeFocus || toField.activeFocus))
            wordField.forceActiveFocus()
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        Text {
            Layout.fillWidth: true
            Layout.margins: 20
            text: qsTr("Add to Dictionary")
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(0, 0, 0, 0.1) }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 20

            SegmentedPicker {
                objectName: "typePicker"
                Layout.alignment: Qt.AlignHCenter
                labels: [qsTr("Protected Word"), qsTr("Auto-Replace")]
                currentIndex: root.modal.isRule ? 1 : 0
                onActivated: (index) => { root.modal.isRule = index === 1 }
            }

            DictionaryTextField {
                id: wordField
                objectName: "wordField"
                visible: !root.modal.isRule
                Layout.fillWidth: true
                placeholderText: qsTr("Word to protect...")
                text: root.modal.wordText
                onTextEdited: root.modal.wordText = text
                onVisibleChanged: if (!visible) Qt.callLater(root.keepKeyboardInSight)
            }
            HintRow {
                visible: !root.modal.isRule
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("This word won't be changed by AI")
            }

            ColumnLayout {
                visible: root.modal.isRule
                Layout.fillWidth: true
                spacing: 12
                onVisibleChanged: if (!visible) Qt.callLater(root.keepKeyboardInSight)
                RowLayout {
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
                        id: toField
                        objectName: "toField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("To")
                        text: root.modal.toText
                        onTextEdited: root.modal.toText = text
                    }
                }
                HintRow {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Example: ") + "\"bc\" → \"because\""
                }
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
            Item { Layout.fillWidth: true }
            PillButton {
                objectName: "addButton"
                label: qsTr("Add")
                outlined: true
                enabled: root.modal.canSave
                color: enabled ? Theme.brandPrimary : "gray"
                onClicked: root.modal.addEntry()
            }
        }
    }
}
