import QtQuick
import QtQuick.Layouts
import Quorvane

// The confirmation laid over a modal card before something is deleted: a tap on the dimmer,
// Cancel or Escape keeps it, Delete or Return confirms.
Rectangle {
    id: root
    objectName: "deleteConfirmation"
    property string title
    property string message: qsTr("This action cannot be undone.")
    signal cancelled()
    signal confirmed()

    anchors.fill: parent
    radius: Theme.cornerRadius.large
    color: Qt.rgba(0, 0, 0, 0.4)
    MouseArea { anchors.fill: parent; onClicked: root.cancelled() }
    KeyboardFocusWhile { active: root.visible }
    Keys.onReturnPressed: root.confirmed()
    Keys.onEnterPressed: root.confirmed()
    Keys.onEscapePressed: root.cancelled()
    Rectangle {
        anchors.centerIn: parent
        width: 320
        implicitHeight: confirm.implicitHeight + 52
        radius: Theme.cornerRadius.large
        color: "white"
        MouseArea { anchors.fill: parent }
        ColumnLayout {
            id: confirm
            x: 24
            y: 28
            width: parent.width - 48
            spacing: 0
            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 16
                sourceSize: Qt.size(36, 36)
                source: Theme.symbol("exclamationmark.triangle.fill", "orange")
            }
            Text {
                objectName: "deleteTitle"
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.title
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "deleteMessage"
                Layout.fillWidth: true
                Layout.bottomMargin: 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.message
                font.pixelSize: 13
                color: Qt.rgba(0, 0, 0, 0.5)
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 12
                PillButton {
                    objectName: "cancelDelete"
                    label: qsTr("Cancel")
                    textColor: Qt.rgba(0, 0, 0, 0.5)
                    color: Qt.rgba(0, 0, 0, 0.05)
                    onClicked: root.cancelled()
                }
                PillButton {
                    objectName: "confirmDelete"
                    label: qsTr("Delete")
                    color: "red"
                    onClicked: root.confirmed()
                }
            }
        }
    }
}
