import QtQuick
import QtQuick.Layouts
import Quorvane

// A row of the Settings page: the symbol in a frame 24 wide, title (and subtitle) beside it, a
// flexible space, then the row's controls at the right edge.
Item {
    id: row

    property string icon
    property string title
    property string subtitle
    default property alias trailing: controls.data

    Layout.fillWidth: true
    implicitHeight: layout.implicitHeight + 24

    RowLayout {
        id: layout
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 16 }
        spacing: 12
        Item {
            objectName: "rowIcon"
            Layout.preferredWidth: 24
            Layout.preferredHeight: 16
            Image {
                anchors.centerIn: parent
                width: 16
                height: 16
                sourceSize: Qt.size(32, 32)
                fillMode: Image.PreserveAspectFit
                source: Theme.symbol(row.icon, Theme.inkSecondary)
            }
        }
        // As wide as its texts, narrower (wrapping) only when the row is short of room.
        ColumnLayout {
            id: texts
            objectName: "rowTexts"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            spacing: 2
            Text {
                objectName: "rowTitle"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                color: Theme.ink
            }
            Text {
                objectName: "rowSubtitle"
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                color: Theme.inkSecondary
            }
        }
        Item { Layout.fillWidth: true }
        RowLayout {
            id: controls
            objectName: "rowControls"
            spacing: 8
        }
    }
}
