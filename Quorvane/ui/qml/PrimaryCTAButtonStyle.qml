import QtQuick
import QtQuick.Layouts
import Quorvane

// The filled brand capsule: 48 high, the label plus 24 on each side (or the full width offered),
// an ink outline half outside the fill; pressing dims the fill to 80 % and springs to 98 %.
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
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Item {
        Rectangle {
            objectName: "fill"
            anchors.fill: parent
            radius: Theme.cornerRadius.pill
            color: Theme.brandPrimary
            opacity: control.down ? 0.8 : 1.0
            Behavior on opacity { SpringAnimation { spring: Theme.appSpring.spring; damping: Theme.appSpring.damping } }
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
