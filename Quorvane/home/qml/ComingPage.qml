import QtQuick
import QtQuick.Layouts
import Quorvane

// A page that is not built yet: its title and a plain notice.
PageScaffold {
    objectName: "comingPage"

    Card {
        Layout.fillWidth: true
        implicitHeight: 96
        Text {
            anchors.centerIn: parent
            text: "This page is coming soon."
            textFormat: Text.PlainText
            font: Theme.font("Outfit-Regular", Theme.fontSize.body)
            color: Theme.inkSecondary
        }
    }
}
