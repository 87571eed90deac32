import QtQuick
import Quorvane

// One button of an alert.
Rectangle {
    id: button
    property string text
    property bool enabled: true
    // Return presses the default button, Escape the cancel one; an alert's only button is both.
    property bool isDefault: false
    property bool isCancel: false
    signal clicked()

    implicitWidth: Math.max(80, label.implicitWidth + 24)
    implicitHeight: label.implicitHeight + 12
    radius: 6
    color: Qt.rgba(0, 0, 0, 0.06)
    opacity: enabled ? 1 : 0.5
    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        font.pixelSize: 13
    }
    ButtonBase { anchors.fill: parent; enabled: button.enabled; focusRadius: button.radius; onClicked: button.clicked() }
}
