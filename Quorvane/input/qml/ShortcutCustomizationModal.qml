import QtQuick
import QtQuick.Layouts
import Quorvane

// The card that changes one action's shortcut. modal is a ShortcutCustomizationModel.
Rectangle {
    id: root
    objectName: "shortcutCustomizationModal"
    required property var modal

    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    readonly property color accent: Theme.brandPrimary

    width: 400
    implicitHeight: column.implicitHeight + 64
    radius: Theme.cornerRadius.modal
    color: "white"
    border.width: 4
    border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.4)

    // Leaving the screen ends a recording, so the grabs come back.
    Component.onDestruction: if (modal) modal.stopRecording()

    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: -32
        Layout.rightMargin: -32
        implicitHeight: 1
        color: Qt.rgba(0, 0, 0, 0.1)
    }
    component Caption: Text {
        font.family: Theme.font("Outfit-Medium", 11).family
        font.pixelSize: 11
        font.weight: Font.Medium
        font.letterSpacing: 0.5
        color: root.secondary
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 32
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "closeButton"
                implicitWidth: 24
                implicitHeight: 24
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.05)
                Image { anchors.centerIn: parent; width: 12; height: 12; source: Theme.symbol("xmark", root.secondary) }
                ButtonBase { anchors.fill: parent; focusRadius: parent.radius; onClicked: root.modal.cancel() }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 20
            spacing: 8
            Image {
                Layout.alignment: Qt.AlignHCenter
                sourceSize: Qt.size(28, 28)
                source: Theme.symbol(root.modal.icon, root.secondary)
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: root.modal.title
                textFormat: Text.PlainText
                font: Theme.font("Outfit-Bold", Theme.fontSize.heading)
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: root.modal.subtitle
                textFormat: Text.PlainText
                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                color: root.secondary
            }
        }

        Divider {}

        ColumnLayout {
            Layout.topMargin: 20
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            Caption { Layout.alignment: Qt.AlignHCenter; text: "CURRENT SHORTCUT" }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: current.implicitWidth + 40
                implicitHeight: current.implicitHeight + 24
                radius: Theme.cornerRadius.small
                color: Theme.warmBackgroundSecondary
                ShortcutDisplayView { id: current; anchors.centerIn: parent; caps: root.modal.currentCaps }
            }
        }

        Divider { Layout.topMargin: 20 }

        ColumnLayout {
            Layout.topMargin: 20
            Layout.fillWidth: true
            spacing: 12
            Caption { Layout.alignment: Qt.AlignHCenter; text: "NEW SHORTCUT" }

            Rectangle {
                objectName: "recordingBox"
                Layout.fillWidth: true
                implicitHeight: 48
                radius: Theme.cornerRadius.small
                color: root.modal.isRecording ? Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.1)
                                              : Theme.warmBackgroundSecondary
                // Recording: a solid accent line; idle: a dashed one.
                border.width: root.modal.isRecording ? 2 : 0
                border.color: root.accent

                DashedOutline {
                    objectName: "recordingBoxDashes"
                    anchors.fill: parent
                    visible: !root.modal.isRecording
                    cornerRadius: parent.radius
                    strokeColor: Qt.rgba(root.secondary.r, root.secondary.g, root.secondary.b, root.secondary.a * 0.2)
                }

                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    visible: root.modal.isRecording
                    BusySpinner { anchors.verticalCenter: parent.verticalCenter; color: root.accent }
                    Text {
                        text: "Press your new shortcut..."
                        font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                        color: root.accent
                    }
                }
                ShortcutDisplayView {
                    anchors.centerIn: parent
                    visible: !root.modal.isRecording && root.modal.hasNewShortcut
                    caps: root.modal.newCaps
                }
                Text {
                    anchors.centerIn: parent
                    visible: !root.modal.isRecording && !root.modal.hasNewShortcut
                    text: "Click to record"
                    font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                    color: root.secondary
                }
                ButtonBase {
                    objectName: "recordButton"
                    anchors.fill: parent
                    focusRadius: parent.radius
                    onClicked: root.modal.startRecording()
                }
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: 40
                spacing: 4
                Row {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 4
                    visible: root.modal.showInvalidWarning
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        sourceSize: Qt.size(12, 12)
                        source: Theme.symbol("exclamationmark.triangle", "orange")
                    }
                    Text {
                        objectName: "invalidWarning"
                        text: "Must include Ctrl or Super"
                        font: Theme.font("Outfit-Regular", Theme.fontSize.caption)
                        color: "orange"
                    }
                }
                Row {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 4
                    visible: !root.modal.showInvalidWarning
                    component Hint: Text {
                        anchors.verticalCenter: parent.verticalCenter
                        font: Theme.font("Outfit-Regular", Theme.fontSize.caption)
                        color: root.secondary
                    }
                    Hint { text: "Requires" }
                    KeyboardKeyView { key: "Ctrl" }
                    Hint { text: "or" }
                    KeyboardKeyView { key: "Super" }
                    Hint { text: "modifier" }
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    visible: root.modal.isRecording
                    text: "Press Escape to cancel recording"
                    font: Theme.font("Outfit-Regular", Theme.fontSize.caption)
                    color: root.secondary
                }
            }
        }

        Divider { Layout.topMargin: 20 }

        RowLayout {
            Layout.topMargin: 20
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            OutlineButtonStyle {
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: root.modal.cancel()
            }
            PrimaryCTAButtonStyle {
                objectName: "saveButton"
                text: "Save"
                enabled: root.modal.hasChanges
                opacity: enabled ? 1 : 0.5
                onClicked: root.modal.save()
            }
        }

        TextButtonStyle {
            objectName: "resetButton"
            Layout.topMargin: 12
            Layout.alignment: Qt.AlignHCenter
            text: "Reset to Default"
            color: root.secondary
            font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
            opacity: root.modal.resetDimmed ? 0.5 : 1
            onClicked: root.modal.resetToDefault()
        }
    }
}
