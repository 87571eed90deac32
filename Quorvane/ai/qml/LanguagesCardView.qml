import QtQuick
import QtQuick.Layouts
import Quorvane

// The languages the user writes in, any number. languages is a LanguageCardsModel.
LanguageCardFrame {
    id: root
    objectName: "languagesCardView"
    required property var languages

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: qsTr("Languages")
            font: Theme.font("Outfit-SemiBold", Theme.fontSize.heading)
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "selectedCount"
            text: qsTr("%1 selected").arg(root.languages.selectedCount)
            font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
            color: Qt.rgba(0, 0, 0, 0.5)
        }
    }
    Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: qsTr("Select the languages you write in. Quorvane will detect and correct grammar for these languages.")
        font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
        color: Qt.rgba(0, 0, 0, 0.5)
    }
    FlowLayout {
        objectName: "writingChips"
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        spacing: 8
        Repeater {
            model: root.languages.writingChips
            delegate: LanguageChip {
                required property var modelData
                required property int index
                flag: modelData.flag
                name: modelData.name
                isSelected: modelData.isSelected
                onClicked: root.languages.toggleLanguage(index)
            }
        }
    }
}
