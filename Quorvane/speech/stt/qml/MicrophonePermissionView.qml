import QtQuick
import QtQuick.Layouts
import Quorvane

// Shown when dictation finds no microphone: what is needed, the way to the sound settings, and a
// way out. Where no sound settings program opens, the way by hand takes the explanation's place,
// with its commands selectable to copy. The keyboard works it as an alert: Return presses the
// default button (the settings, else Close), Escape closes, Tab goes round the buttons.
Rectangle {
    id: root
    objectName: "microphonePermissionView"

    // Receives the buttons: openSettingsClicked(), dismissClicked(); tells settingsUnavailable,
    // byHandText, byHandCommands.
    required property QtObject controller
    readonly property bool byHand: controller.settingsUnavailable

    // 340, or wider where the font makes the settings button wider than the column.
    implicitWidth: Math.max(340, openSettings.implicitWidth + 64)
    implicitHeight: column.implicitHeight + 64
    color: Theme.named("WarmBackground")

    focus: true
    Keys.onReturnPressed: root.byHand ? root.controller.dismissClicked() : root.controller.openSettingsClicked()
    Keys.onEnterPressed: root.byHand ? root.controller.dismissClicked() : root.controller.openSettingsClicked()
    Keys.onEscapePressed: root.controller.dismissClicked()

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 32
        spacing: 20

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            sourceSize.width: 96
            sourceSize.height: 96
            source: Theme.symbol("mic.slash", "red")
        }

        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Microphone Access Required"
            font: Theme.font("Outfit-Bold", 22)
            color: "black"
        }

        Text {
            objectName: "explanation"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: root.byHand ? root.controller.byHandText
                              : "Voice input needs a microphone. You can choose one in your sound settings."
            font: Theme.font("Outfit-Regular", 13)
            color: "#6B6B6B"
        }

        Rectangle {
            visible: root.byHand
            Layout.fillWidth: true
            implicitHeight: commands.implicitHeight + 20
            radius: Theme.cornerRadius.small
            color: Theme.warmBackgroundSecondary
            TextEdit {
                id: commands
                objectName: "commands"
                x: 12
                y: 10
                width: parent.width - 24
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                activeFocusOnTab: true
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                text: root.controller.byHandCommands
                font.family: "monospace"
                font.pixelSize: 12
                color: Theme.ink
                selectionColor: Theme.accent
                selectedTextColor: "white"
            }
            FocusRing { shown: commands.activeFocus; offset: 0; cornerRadius: parent.radius }
        }

        PrimaryCTAButtonStyle {
            id: openSettings
            objectName: "openSettingsButton"
            Layout.alignment: Qt.AlignHCenter
            visible: !root.byHand
            text: "Open Sound Settings"
            onClicked: root.controller.openSettingsClicked()
        }

        TextButtonStyle {
            objectName: "dismissButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Close"
            onClicked: root.controller.dismissClicked()
        }
    }
}
