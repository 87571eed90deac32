import QtQuick
import QtQuick.Layouts
import Quorvane

// A step's title and its centred subtitle below.
ColumnLayout {
    id: root
    property string title
    property string subtitle
    property real titleSize: Theme.fontSize.title
    property real sideMargin: 0

    spacing: 24
    // A nested layout would otherwise take a share of the spare height.
    Layout.fillHeight: false
    Text {
        objectName: "stepTitle"
        Layout.fillWidth: true
        text: root.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: Theme.font("Outfit-Bold", root.titleSize)
        color: Theme.ink
    }
    Text {
        objectName: "stepSubtitle"
        visible: root.subtitle.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: root.sideMargin
        Layout.rightMargin: root.sideMargin
        text: root.subtitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: Theme.font("Outfit-Regular", Theme.fontSize.bodyLarge)
        color: Theme.inkSecondary
    }
}
