import QtQuick
import QtQuick.Layouts
import Quorvane

// Step 6: the eight built-in actions with their default shortcuts, and the end of onboarding.
// step is a ShortcutsStepModel.
Item {
    id: root
    objectName: "shortcutsStep"
    required property var step
    signal completed()

    component CardColumn: ColumnLayout {
        id: column
        property var cards: []
        Layout.fillWidth: true
        Layout.fillHeight: false
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        spacing: 10
        Repeater {
            model: column.cards
            delegate: ShortcutRow {
                required property var modelData
                objectName: "shortcutCard_" + modelData.title
                Layout.fillWidth: true
                keys: modelData.keys
                alternativeKeys: modelData.alternativeKeys
                title: modelData.title
                description: modelData.description
                icon: modelData.icon
            }
        }
    }

    implicitHeight: content.implicitHeight + 48

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.topMargin: 32
        anchors.bottomMargin: 16
        spacing: 20

        Item { Layout.preferredHeight: 8 }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Your Shortcuts")
            textFormat: Text.PlainText
            font: Theme.font("Outfit-Bold", Theme.fontSize.title)
            color: Theme.ink
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: false
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: 12
            CardColumn { objectName: "leftCards"; cards: root.step.leftCards }
            CardColumn { objectName: "rightCards"; cards: root.step.rightCards }
        }
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: tip.implicitWidth + 32
            implicitHeight: tip.implicitHeight + 20
            radius: Theme.cornerRadius.medium
            color: Qt.rgba(1, 0.8, 0, 0.1)
            Row {
                id: tip
                anchors.centerIn: parent
                spacing: 8
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: Theme.symbol("lightbulb.fill", "#FFCC00")
                    sourceSize: Qt.size(16, 16)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Tip: Select text, then press a shortcut")
                    textFormat: Text.PlainText
                    font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                    color: Theme.inkSecondary
                }
            }
        }
        Item { Layout.fillHeight: true }
        ArrowButton {
            objectName: "startUsingButton"
            text: qsTr("Start Using Quorvane")
            onClicked: root.completed()
        }
    }
}
