import QtQuick
import QtQuick.Layouts
import Quorvane

// Step 3: the one language translations go into, stored by the app model at each tap.
// languages is a LanguageCardsModel in the onboarding's chip order.
Item {
    id: root
    objectName: "translationTargetStep"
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
                source: Theme.symbol("character.book.closed", Theme.brandPrimary)
            }
            StepTitle {
                Layout.fillWidth: true
                sideMargin: 24
                title: qsTr("Where do you want to translate to?")
                subtitle: qsTr("Choose your default translation language. You can change this anytime in Settings.")
            }
            Rectangle {
                objectName: "currentTarget"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: target.implicitWidth + 32
                implicitHeight: target.implicitHeight + 16
                radius: Theme.cornerRadius.pill
                color: Qt.rgba(Theme.brandPrimary.r, Theme.brandPrimary.g, Theme.brandPrimary.b, 0.15)
                Row {
                    id: target
                    anchors.centerIn: parent
                    spacing: 8
                    Text {
                        objectName: "currentTargetFlag"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.languages.translationTarget.flag
                        textFormat: Text.PlainText
                    }
                    Text {
                        objectName: "currentTargetName"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.languages.translationTarget.name
                        textFormat: Text.PlainText
                        font: Theme.font("Outfit-SemiBold", Theme.fontSize.body)
                    }
                }
            }
            LanguageChipBox {
                flowName: "translationChips"
                Repeater {
                    model: root.languages.translationChips
                    delegate: TranslationLanguageChip {
                        required property var modelData
                        required property int index
                        objectName: "targetChip_" + modelData.id
                        flag: modelData.flag
                        name: modelData.name
                        isSelected: modelData.isSelected
                        onClicked: root.languages.selectTranslationTarget(index)
                    }
                }
            }
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 24 }
        ArrowButton {
            id: continueButton
            objectName: "continueButton"
            showsArrow: false
            text: qsTr("Continue")
            onClicked: root.continued()
        }
    }
}
