import QtQuick
import QtQuick.Layouts

// Between two rows of one card, inset 16 on each side.
Rectangle {
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    implicitHeight: 1
    color: Qt.rgba(0, 0, 0, 0.1)
}
