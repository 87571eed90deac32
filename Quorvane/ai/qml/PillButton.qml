import QtQuick
import Quorvane

// A modal's pill button: a label (with an optional symbol) on a fill, optionally ink-outlined.
Rectangle {
    id: pill
    property string label
    property string symbol
    property color textColor: "white"
    property bool outlined: false
    property bool enabled: true
    signal clicked()

    implicitWidth: Math.max(80, row.implicitWidth + 40)
    implicitHeight: row.implicitHeight + 22
    radius: Theme.cornerRadius.pill
    border.width: outlined ? 4 : 0
    border.color: Theme.ink

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Image {
            visible: pill.symbol !== ""
            anchors.verticalCenter: parent.verticalCenter
            sourceSize: Qt.size(12, 12)
            source: pill.symbol !== "" ? Theme.symbol(pill.symbol, pill.textColor) : ""
        }
        Text {
            text: pill.label
            font.pixelSize: 13
            font.weight: Font.Medium
            color: pill.textColor
        }
    }
    ButtonBase {
        anchors.fill: parent
        enabled: pill.enabled
        focusRadius: pill.radius
        onClicked: pill.clicked()
    }
}
