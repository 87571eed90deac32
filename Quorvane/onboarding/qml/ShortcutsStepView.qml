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
    readonly property Item defaultButton: startUsing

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

    // The 8 above the title is the first to go in a short window.
    implicitHeight: content.implicitHeight + 48 - 8

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.topMargin: 32
        anchors.bottomMargin: 16
        spacing: 20

        Item { Layout.fillHeight: true; Layout.preferredHeight: 8; Layout.maximumHeight: 8 }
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
        // The flexible space and the button in one item: the space costs no gap of its own, so a
        // short window keeps the button above the progress indicator.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: startUsing.implicitHeight
            Layout.minimumHeight: implicitHeight
            ArrowButton {
                id: startUsing
                objectName: "startUsingButton"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                text: qsTr("Start Using Quorvane")
                onClicked: root.completed()
            }
        }
    }
}
