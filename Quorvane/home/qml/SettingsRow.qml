import QtQuick
import QtQuick.Layouts
import Quorvane

// A row of the Settings page: symbol, title (and subtitle), then the row's controls at the right.
Item {
    id: row

    property string icon
    property string title
    property string subtitle
    default property alias trailing: controls.data

    Layout.fillWidth: true
    implicitHeight: Math.max(texts.implicitHeight, controls.implicitHeight) + 24

    RowLayout {
        anchors { fill: parent; leftMargin: 16; rightMargin: 16; topMargin: 12; bottomMargin: 12 }
        spacing: 12
        Image {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 16
            fillMode: Image.PreserveAspectFit
            sourceSize: Qt.size(16, 16)
            source: Theme.symbol(row.icon, Theme.inkSecondary)
        }
        ColumnLayout {
            id: texts
            Layout.fillWidth: true
            spacing: 2
            Text {
                text: row.title
                textFormat: Text.PlainText
                font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                color: Theme.ink
            }
            Text {
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                color: Theme.inkSecondary
            }
        }
        RowLayout {
            id: controls
            spacing: 8
        }
    }
}
