import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// One language of the Voice page's voice card: its name, a pop-up of its cloud voices and the
// preview button. `row` is a VoicePickerRowModel.
RowLayout {
    id: root

    required property QtObject row

    spacing: 8

    Text {
        Layout.preferredWidth: 80
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        text: root.row.languageName
        textFormat: Text.PlainText
        font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
        color: Theme.ink
        elide: Text.ElideRight
    }
    Item { Layout.fillWidth: true }
    ComboBox {
        id: picker
        objectName: "voicePicker"
        Layout.preferredWidth: 160
        model: root.row.voices
        currentIndex: root.row.selectedIndex
        displayText: currentIndex >= 0 ? root.row.voices[currentIndex].name + " " + root.row.voices[currentIndex].genderMark : ""
        focusPolicy: Qt.NoFocus
        delegate: ItemDelegate {
            required property var modelData
            required property int index
            width: picker.width
            highlighted: picker.highlightedIndex === index
            contentItem: Row {
                spacing: 4
                Text {
                    text: modelData.name
                    textFormat: Text.PlainText
                    font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                    color: Theme.ink
                }
                Text {
                    text: modelData.genderMark
                    font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                    color: Qt.rgba(0, 0, 0, 0.5)
                }
            }
        }
        onActivated: index => root.row.chooseVoice(index)
    }
    Item {
        objectName: "previewButton"
        implicitWidth: 28
        implicitHeight: 28
        Image {
            anchors.centerIn: parent
            width: 20
            height: 20
            sourceSize.width: 40
            sourceSize.height: 40
            source: root.row.isPlaying ? Theme.symbol("stop.circle.fill", "#FF3B30") : Theme.symbol("play.circle.fill", Theme.accent)
        }
        ButtonBase {
            id: previewArea
            anchors.fill: parent
            hoverEnabled: true
            focusRadius: width / 2
            onClicked: root.row.togglePreview()
        }
        ToolTip.visible: previewArea.hovered
        ToolTip.delay: 600
        ToolTip.text: "Preview voice"
    }
}
