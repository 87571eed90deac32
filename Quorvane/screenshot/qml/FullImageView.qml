import QtQuick
import QtQuick.Layouts
import Quorvane

// The captured image at full size on black, over the page; its close button returns to the page.
Rectangle {
    id: root

    property var image
    signal dismiss()

    objectName: "fullImage"
    color: "black"
    implicitWidth: 400
    implicitHeight: 300

    // The page under the sheet takes no clicks meanwhile.
    MouseArea { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Image {
                objectName: "closeFullImage"
                Layout.margins: 8
                source: Theme.symbol("xmark.circle.fill", Qt.rgba(1, 1, 1, 0.6))
                sourceSize: Qt.size(20, 20)
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.dismiss()
                }
            }
        }
        StillImage {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 8
            fit: true
            image: root.image
        }
    }
}
