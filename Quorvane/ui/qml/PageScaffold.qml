import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// Every page of the home window: the title, which does not scroll, above a scrolling column of
// content on the warm background. Children go into the column.
Rectangle {
    id: page

    property string title
    property real spacing: 16
    default property alias content: column.data

    color: Theme.warmBackground

    Text {
        id: titleText
        objectName: "pageTitle"
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 64; rightMargin: 64; topMargin: 24 }
        text: page.title
        textFormat: Text.PlainText
        font: Theme.font("Outfit-Bold", Theme.fontSize.title)
        color: Theme.ink
    }

    ScrollView {
        id: scroll
        anchors { left: parent.left; right: parent.right; top: titleText.bottom; bottom: parent.bottom; topMargin: 16 }
        contentWidth: availableWidth
        // The column's padding, 8 above and 24 below, scrolls with it: the last card's bottom edge
        // comes into view at the end.
        contentHeight: column.y + column.implicitHeight + 24
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        clip: true

        ColumnLayout {
            id: column
            x: 64
            y: 8
            width: scroll.availableWidth - 128
            spacing: page.spacing
        }
    }
    KeepFocusInView { flickable: scroll.contentItem }
}
