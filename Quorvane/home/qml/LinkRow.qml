import QtQuick
import QtQuick.Layouts
import Quorvane

// A link of the Legal card: the whole row opens the page in the browser.
SettingsRow {
    id: row
    signal activated()

    Image {
        sourceSize: Qt.size(12, 12)
        source: Theme.symbol("arrow.up.right.square", Theme.inkSecondary)
    }
    ButtonBase {
        parent: row
        anchors.fill: parent
        onClicked: row.activated()
    }
    MouseArea {
        parent: row
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
