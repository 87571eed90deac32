import QtQuick
import QtQuick.Layouts
import Quorvane

// Step 4: the correction tried on a built-in sample. step is a TryItStepModel.
Item {
    id: root
    objectName: "tryItStep"
    required property var step
    signal continued()
    readonly property Item defaultButton: done.item ? done.item.defaultButton : fixGrammar

    implicitHeight: content.implicitHeight + 64

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 32
        spacing: 24

        Item { Layout.fillHeight: true }
        ColumnLayout {
            objectName: "practiceScreen"
            visible: !root.step.hasCompleted
            Layout.fillWidth: true
            Layout.fillHeight: false
            spacing: 24
            StepBadge {
                Layout.alignment: Qt.AlignHCenter
                source: Theme.symbol("wand.and.stars", Theme.brandPrimary)
            }
            StepTitle {
                Layout.fillWidth: true
                title: qsTr("Try it now!")
                subtitle: qsTr("This text has spelling and grammar errors.\nClick the button to fix them instantly.")
            }
            Card {
                Layout.fillWidth: true
                implicitHeight: practice.implicitHeight + 32
                Text {
                    id: practice
                    objectName: "practiceText"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 16
                    wrapMode: Text.Wrap
                    // Built from escaped pieces by the model: the sample is never read as markup.
                    text: root.step.highlightedPracticeText
                    textFormat: Text.StyledText
                    font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                    color: Theme.ink
                }
            }
            ArrowButton {
                id: fixGrammar
                objectName: "fixGrammarButton"
                showsArrow: false
                busy: root.step.isProcessing
                enabled: !root.step.isProcessing
                leadingSymbol: Theme.symbol("text.badge.checkmark", "white")
                text: root.step.isProcessing ? qsTr("Fixing...") : qsTr("Fix Grammar")
                onClicked: root.step.runCorrection()
            }
            PracticeHint {
                Layout.alignment: Qt.AlignHCenter
                keys: root.step.hintKeys
            }
            TextButtonStyle {
                objectName: "skipButton"
                Layout.alignment: Qt.AlignHCenter
                color: Qt.rgba(0, 0, 0, 0.5)
                text: qsTr("Skip for now")
                onClicked: root.continued()
            }
        }
        Loader {
            id: done
            Layout.fillWidth: true
            active: root.step.hasCompleted
            visible: active
            sourceComponent: PracticeDone {
                title: qsTr("Perfect!")
                subtitle: qsTr("You just fixed your first text with Quorvane.")
                onContinued: root.continued()
                Text {
                    objectName: "resultText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    text: root.step.practiceText
                    textFormat: Text.PlainText
                    font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                    color: Theme.ink
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
