import QtQuick
import QtQuick.Layouts
import Quorvane

// Under a practice: the default shortcut that does the same in any application.
ColumnLayout {
    id: root
    property var keys: []

    spacing: 4
    Layout.fillHeight: false
    Row {
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: Theme.symbol("lightbulb.fill", "#FFCC00")
            sourceSize: Qt.size(16, 16)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("In any app, just press")
            textFormat: Text.PlainText
            font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
            color: Theme.inkSecondary
        }
        Row {
            objectName: "hintKeys"
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Repeater {
                model: root.keys
                delegate: KeyCap {
                    required property string modelData
                    text: modelData
                }
            }
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("No need to select text — we do it for you!")
        textFormat: Text.PlainText
        font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
        color: Theme.inkSecondary
    }
}
