import QtQuick
import QtQuick.Layouts
import Quorvane

// The ink-outlined capsule on the page's background; pressed, it turns into white text on ink.
ButtonBase {
    id: control

    property bool fullWidth: false

    focusRadius: Theme.cornerRadius.pill
    focusOffset: 3 + Theme.buttonOutlineWidth / 2

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 48
    leftPadding: 24
    rightPadding: 24
    topPadding: 0
    bottomPadding: 0
    Layout.fillWidth: fullWidth

    scale: control.down ? 0.98 : 1.0
    Behavior on scale { SpringAnimation { spring: Theme.appSpring.spring; damping: Theme.appSpring.damping } }

    contentItem: Text {
        text: control.text
        font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodyLarge)
        color: control.down ? "white" : Theme.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Item {
        Rectangle {
            objectName: "fill"
            anchors.fill: parent
            radius: Theme.cornerRadius.pill
            color: Theme.ink
            opacity: control.down ? 1.0 : 0.0
        }
        Rectangle {
            objectName: "outline"
            anchors.fill: parent
            anchors.margins: -Theme.buttonOutlineWidth / 2
            radius: Theme.cornerRadius.pill
            color: "transparent"
            border.width: Theme.buttonOutlineWidth
            border.color: Theme.ink
        }
    }
}
