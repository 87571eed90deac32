import QtQuick
import QtQuick.Layouts
import Quorvane

// A system-style alert over the whole screen: a title, a message and its buttons, side by side.
// It stays until a button closes it.
Rectangle {
    id: root
    property string title
    property string message
    default property alias buttons: buttonRow.data

    anchors.fill: parent
    z: 2000
    color: Qt.rgba(0, 0, 0, 0.3)
    MouseArea { anchors.fill: parent }

    Rectangle {
        anchors.centerIn: parent
        width: 300
        implicitHeight: column.implicitHeight + 40
        radius: 12
        color: "white"
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 20
            spacing: 10
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.title
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "alertMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.message
                textFormat: Text.PlainText
                font.pixelSize: 13
            }
            RowLayout {
                id: buttonRow
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                spacing: 8
            }
        }
    }
}
