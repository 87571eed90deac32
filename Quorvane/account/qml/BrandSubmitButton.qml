import QtQuick
import Quorvane

// The full-width brand capsule of a form: a spinner while busy, dimmed while it cannot submit.
Rectangle {
    id: button
    property string text
    property bool busy: false
    property bool enabled: true
    signal clicked()

    implicitHeight: label.implicitHeight + 28
    radius: height / 2
    color: enabled ? Theme.brandPrimary
                   : Qt.rgba(Theme.brandPrimary.r, Theme.brandPrimary.g, Theme.brandPrimary.b, 0.5)

    Row {
        anchors.centerIn: parent
        spacing: 8
        BusySpinner {
            objectName: "busySpinner"
            anchors.verticalCenter: parent.verticalCenter
            visible: button.busy
            color: "white"
        }
        Text {
            id: label
            text: button.text
            font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodyLarge)
            color: "white"
        }
    }
    ButtonBase { anchors.fill: parent; enabled: button.enabled; focusRadius: button.radius; onClicked: button.clicked() }
}
