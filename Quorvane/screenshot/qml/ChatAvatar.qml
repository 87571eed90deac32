import QtQuick
import Quorvane

// The assistant's mark beside its messages.
Item {
    implicitWidth: 20
    implicitHeight: 24
    Image {
        y: 4
        anchors.horizontalCenter: parent.horizontalCenter
        source: Theme.symbol("sparkles", Theme.brandPrimaryDark)
        sourceSize: Qt.size(12, 12)
    }
}
