import QtQuick
import QtQuick.Layouts
import Quorvane

// One numbered instruction; a divider under every row but the last.
ColumnLayout {
    id: root
    property int stepNumber
    property string text
    property bool isLast: false

    spacing: 0
    Layout.fillHeight: false
    RowLayout {
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 10
        Rectangle {
            implicitWidth: 22
            implicitHeight: 22
            radius: 11
            color: Theme.brandPrimary
            Text {
                anchors.centerIn: parent
                text: root.stepNumber
                font: Theme.font("Outfit-Bold", Theme.fontSize.caption)
                color: "white"
            }
        }
        Text {
            Layout.fillWidth: true
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
            color: Theme.ink
        }
    }
    Rectangle {
        objectName: "divider"
        visible: !root.isLast
        Layout.fillWidth: true
        Layout.leftMargin: 32
        implicitHeight: 1
        color: Qt.rgba(0, 0, 0, 0.1)
    }
}
