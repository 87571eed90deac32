import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The add or edit task sheet: text with its counter, the due-date row, and the buttons; editing
// adds a confirmed delete. sheet is a TaskSheetModel.
Rectangle {
    id: root
    required property var sheet

    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    width: 480
    implicitHeight: column.implicitHeight + 52
    radius: Theme.cornerRadius.large
    color: "white"
    clip: true

    component ChipShape: Rectangle {
        implicitHeight: 34
        radius: 16
        color: Qt.rgba(0.5, 0.5, 0.5, 0.1)
    }

    ColumnLayout {
        id: column
        x: 24
        y: 28
        width: parent.width - 48
        spacing: 0

        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
            text: root.sheet.title
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }

        // The text and its counter.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            spacing: 4
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(120, Math.max(80, editor.implicitHeight + 12))
                radius: 8
                color: Qt.rgba(0.5, 0.5, 0.5, 0.1)
                border.width: 2
                border.color: root.sheet.isOverLimit ? Qt.rgba(1, 0, 0, 0.5) : "transparent"
                Text {
                    objectName: "placeholder"
                    visible: root.sheet.text === ""
                    x: 12
                    y: 8
                    text: root.sheet.placeholder
                    font: Theme.font("Outfit-Regular", 14)
                    color: Qt.rgba(0, 0, 0, 0.25)
                }
                ScrollView {
                    anchors.fill: parent
                    FormTextArea {
                        id: editor
                        objectName: "taskEditor"
                        text: root.sheet.text
                        onTextChanged: if (text !== root.sheet.text) root.sheet.text = text
                        wrapMode: TextArea.Wrap
                        textFormat: TextEdit.PlainText
                        font: Theme.font("Outfit-Regular", 14)
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 8
                        bottomPadding: 4
                        background: null
                        Component.onCompleted: focusLater.start()
                        onSubmitted: root.sheet.submit()
                    }
                }
                FocusRing { shown: editor.activeFocus; offset: 0; cornerRadius: parent.radius }
                Timer { id: focusLater; interval: 100; onTriggered: editor.forceActiveFocus() }
            }
            Text {
                objectName: "counter"
                Layout.alignment: Qt.AlignRight
                text: root.sheet.characterCount + "/" + root.sheet.characterLimit
                font: Theme.font("Outfit-Regular", 12)
                color: root.sheet.isOverLimit ? "red" : root.secondary
            }
        }

        // The due date.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 24
            spacing: 8
            Text {
                text: qsTr("Due Date")
                font: Theme.font("Outfit-SemiBold", 13)
                color: root.secondary
            }
            Row {
                spacing: 6
                visible: !root.sheet.hasDueDate
                QuickDateChip { objectName: "todayChip"; title: qsTr("Today"); onClicked: root.sheet.setQuickDate(0) }
                QuickDateChip { objectName: "tomorrowChip"; title: qsTr("Tomorrow"); onClicked: root.sheet.setQuickDate(1) }
                QuickDateChip { objectName: "nextWeekChip"; title: qsTr("Next Week"); onClicked: root.sheet.setQuickDate(7) }
                ChipShape {
                    objectName: "otherChip"
                    visible: !root.sheet.showCustomDateInput
                    implicitWidth: Math.max(100, otherRow.implicitWidth + 28)
                    Row {
                        id: otherRow
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Image { anchors.verticalCenter: parent.verticalCenter; sourceSize: Qt.size(13, 13); source: Theme.symbol("calendar", root.secondary) }
                        Text { text: qsTr("Other..."); font: Theme.font("Outfit-SemiBold", 13); color: root.secondary }
                    }
                    ButtonBase { anchors.fill: parent; focusRadius: parent.radius; onClicked: root.sheet.showCustomDateInput = true }
                }
                ChipShape {
                    visible: root.sheet.showCustomDateInput
                    FocusRing { shown: customField.activeFocus; offset: 0; cornerRadius: parent.radius }
                    implicitWidth: Math.max(100, customRow.implicitWidth + 28)
                    Row {
                        id: customRow
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Image { anchors.verticalCenter: parent.verticalCenter; sourceSize: Qt.size(13, 13); source: Theme.symbol("calendar", root.secondary) }
                        TextField {
                            id: customField
                            objectName: "customDateField"
                            width: 70
                            padding: 0
                            placeholderText: "15/1"
                            text: root.sheet.customDateText
                            onTextEdited: root.sheet.customDateText = text
                            onAccepted: root.sheet.submitCustomDate()
                            font: Theme.font("Outfit-SemiBold", 13)
                            background: null
                            onVisibleChanged: if (visible) forceActiveFocus()
                        }
                    }
                }
            }
            Rectangle {
                objectName: "selectedDatePill"
                visible: root.sheet.hasDueDate
                implicitWidth: pillRow.implicitWidth + 28
                implicitHeight: pillRow.implicitHeight + 16
                radius: 16
                color: Qt.rgba(Theme.brandPrimary.r, Theme.brandPrimary.g, Theme.brandPrimary.b, 0.15)
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 4
                    Image { anchors.verticalCenter: parent.verticalCenter; sourceSize: Qt.size(13, 13); source: Theme.symbol("calendar", Theme.brandPrimary) }
                    Text {
                        objectName: "selectedDateText"
                        text: root.sheet.dueDateText
                        font: Theme.font("Outfit-SemiBold", 13)
                        color: Theme.brandPrimary
                    }
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        sourceSize: Qt.size(14, 14)
                        source: Theme.symbol("xmark.circle.fill", Theme.brandPrimary)
                        ButtonBase {
                            objectName: "clearDate"
                            anchors.fill: parent
                            focusRadius: width / 2
                            onClicked: root.sheet.clearDueDate()
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            PillButton {
                objectName: "deleteButton"
                visible: root.sheet.isEdit
                symbol: "trash"
                label: qsTr("Delete")
                textColor: "red"
                color: Qt.rgba(1, 0, 0, 0.1)
                onClicked: root.sheet.requestDelete()
            }
            Item { Layout.fillWidth: true }
            PillButton {
                objectName: "submitButton"
                label: root.sheet.isEdit ? qsTr("Save") : qsTr("Add")
                outlined: true
                enabled: root.sheet.canSubmit
                color: enabled ? Theme.brandPrimary : "gray"
                onClicked: root.sheet.submit()
            }
        }
    }

    DeleteConfirmation {
        visible: root.sheet.showDeleteConfirmation
        title: root.sheet.deleteTitle
        onCancelled: root.sheet.cancelDelete()
        onConfirmed: root.sheet.confirmDelete()
    }
}
