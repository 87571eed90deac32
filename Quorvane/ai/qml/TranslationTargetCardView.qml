import QtQuick
import QtQuick.Layouts
import Quorvane

// The one language translations are written in. languages is a LanguageCardsModel.
LanguageCardFrame {
    id: root
    objectName: "translationTargetCardView"
    required property var languages

    Text {
        text: qsTr("Translation Target")
        font: Theme.font("Outfit-SemiBold", Theme.fontSize.heading)
    }
    Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: qsTr("Select the language to translate text into.")
        font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
        color: Qt.rgba(0, 0, 0, 0.5)
    }
    FlowLayout {
        objectName: "translationChips"
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        spacing: 8
        Repeater {
            model: root.languages.translationChips
            delegate: TranslationLanguageChip {
                required property var modelData
                required property int index
                flag: modelData.flag
                name: modelData.name
                isSelected: modelData.isSelected
                onClicked: root.languages.selectTranslationTarget(index)
            }
        }
    }
}
