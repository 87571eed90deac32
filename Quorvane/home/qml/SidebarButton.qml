import QtQuick
import QtQuick.Layouts
import Quorvane

// One page of the sidebar: selected or not, nothing else (no hover look). The whole row clicks.
Rectangle {
    id: button

    property string title
    property string icon
    property bool isSelected: false
    signal clicked()

    objectName: "sidebarButton_" + title
    implicitHeight: row.implicitHeight + 16
    radius: Theme.cornerRadius.field
    color: isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15) : "transparent"

    readonly property color foreground: isSelected ? Theme.accent : Theme.ink

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 12; rightMargin: 12 }
        spacing: 12
        Image {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            Layout.topMargin: -1
            sourceSize: Qt.size(20, 20)
            source: Theme.symbol(button.icon, button.foreground)
        }
        Text {
            Layout.fillWidth: true
            text: button.title
            textFormat: Text.PlainText
            font: Theme.font("Outfit-Bold", Theme.fontSize.bodyLarge)
            color: button.foreground
        }
    }

    ButtonBase {
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
