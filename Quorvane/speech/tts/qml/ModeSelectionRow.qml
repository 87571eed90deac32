import QtQuick
import QtQuick.Layouts
import Quorvane

// One listening mode on the Voice page: the selection mark, the mode's symbol, title and
// description. The whole row, margins included, takes the click.
Item {
    id: row

    required property var mode          // mode, symbol, title, description
    required property bool isSelected
    signal select()

    readonly property color accent: Theme.accent

    implicitWidth: content.implicitWidth + 32
    implicitHeight: content.implicitHeight + 24

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 12

        Rectangle {
            objectName: "selectionMark"
            implicitWidth: 20
            implicitHeight: 20
            radius: 10
            color: "transparent"
            border.width: 2
            border.color: row.isSelected ? row.accent : Qt.rgba(0.5, 0.5, 0.5, 0.4)
            Rectangle {
                objectName: "selectionDot"
                anchors.centerIn: parent
                width: 12
                height: 12
                radius: 6
                color: row.accent
                visible: row.isSelected
            }
        }
        Item {
            implicitWidth: 24
            implicitHeight: 16
            Image {
                anchors.centerIn: parent
                width: 16
                height: 16
                sourceSize.width: 32
                sourceSize.height: 32
                source: Theme.symbol(row.mode.symbol, Theme.ink)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                text: row.mode.title
                textFormat: Text.PlainText
                font: Theme.font("Outfit-SemiBold", Theme.fontSize.body)
                color: Theme.ink
            }
            Text {
                Layout.fillWidth: true
                text: row.mode.description
                textFormat: Text.PlainText
                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                color: Qt.rgba(0, 0, 0, 0.5)
                wrapMode: Text.Wrap
            }
        }
    }

    ButtonBase {
        anchors.fill: parent
        onClicked: row.select()
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
