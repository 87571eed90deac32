import QtQuick
import QtQuick.Layouts
import Quorvane

// Step 5: the translation tried on a built-in sample. step is a TranslateTryItStepModel.
Item {
    id: root
    objectName: "translateTryItStep"
    required property var step
    signal continued()
    readonly property Item defaultButton: done.item ? done.item.defaultButton : translateButton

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
                source: Theme.symbol("textformat", Theme.brandPrimary)
            }
            StepTitle {
                Layout.fillWidth: true
                title: qsTr("Try the Translate Feature")
                subtitle: qsTr("Translate the text below to %1").arg(root.step.targetName)
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("English")
                textFormat: Text.PlainText
                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                color: Qt.rgba(0, 0, 0, 0.5)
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
                    text: root.step.displayedText
                    textFormat: Text.PlainText
                    font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                    color: Theme.ink
                }
            }
            ArrowButton {
                id: translateButton
                objectName: "translateButton"
                showsArrow: false
                busy: root.step.isProcessing
                enabled: !root.step.isProcessing
                leadingSymbol: Theme.symbol("character.book.closed", "white")
                text: root.step.isProcessing ? qsTr("Translating...") : qsTr("Translate")
                onClicked: root.step.runTranslation()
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
                title: qsTr("Nice!")
                subtitle: qsTr("You translated text to %1.").arg(root.step.targetName)
                onContinued: root.continued()
                Column {
                    width: parent.width
                    spacing: 8
                    Row {
                        spacing: 6
                        Text {
                            objectName: "resultFlag"
                            text: root.step.targetFlag
                            textFormat: Text.PlainText
                        }
                        Text {
                            objectName: "resultName"
                            text: root.step.targetName
                            textFormat: Text.PlainText
                            font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                            color: Qt.rgba(0, 0, 0, 0.5)
                        }
                    }
                    Text {
                        objectName: "resultText"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: root.step.displayedText
                        textFormat: Text.PlainText
                        font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                        color: Theme.ink
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
