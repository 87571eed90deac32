import QtQuick
import QtQuick.Layouts
import Quorvane

// Step 2: the languages the user writes in. Every tap goes straight to the app model, which
// stores it; languages is a LanguageCardsModel over it, in the onboarding's chip order.
Item {
    id: root
    objectName: "nativeLanguageStep"
    required property var languages
    signal continued()
    readonly property Item defaultButton: continueButton

    implicitHeight: content.implicitHeight + 64

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 32
        spacing: 0

        // The flexible spaces cost no gap of their own when the window is short.
        Item { Layout.fillHeight: true }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true // the chip box gives and takes the height
            spacing: 24
            StepBadge {
                Layout.alignment: Qt.AlignHCenter
                source: Theme.symbol("globe", Theme.brandPrimary)
            }
            StepTitle {
                Layout.fillWidth: true
                sideMargin: 24
                title: qsTr("What languages do you write in?")
                subtitle: qsTr("Select all languages you use. Quorvane will automatically detect and fix grammar for these.")
            }
            Text {
                objectName: "selectedCounter"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("%1 selected").arg(root.languages.selectedCount)
                textFormat: Text.PlainText
                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                color: Qt.rgba(0, 0, 0, 0.5)
            }
            LanguageChipBox {
                flowName: "writingChips"
                Repeater {
                    model: root.languages.writingChips
                    delegate: LanguageChip {
                        required property var modelData
                        required property int index
                        objectName: "writingChip_" + modelData.id
                        flag: modelData.flag
                        name: modelData.name
                        isSelected: modelData.isSelected
                        onClicked: root.languages.toggleLanguage(index)
                    }
                }
            }
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 24 }
        ArrowButton {
            id: continueButton
            objectName: "continueButton"
            showsArrow: false
            enabled: root.languages.selectedCount > 0
            text: qsTr("Continue")
            onClicked: root.continued()
        }
    }
}
