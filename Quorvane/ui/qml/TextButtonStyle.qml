import QtQuick
import Quorvane

// A bare text button in the given colour, with an optional leading icon (icon.source, drawn at the
// text's height unless icon.width/height say otherwise); pressed, it dims to 70 % and springs to 98 %.
ButtonBase {
    id: control

    property color color: Theme.ink

    focusRadius: 4

    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    padding: 0
    spacing: 4
    font: Theme.font("Outfit-Medium", Theme.fontSize.body)

    scale: control.down ? 0.98 : 1.0
    Behavior on scale { SpringAnimation { spring: Theme.appSpring.spring; damping: Theme.appSpring.damping } }

    contentItem: Row {
        spacing: control.spacing
        Image {
            objectName: "textButtonIcon"
            anchors.verticalCenter: parent.verticalCenter
            visible: control.icon.source.toString() !== ""
            opacity: control.down ? 0.7 : 1.0
            source: control.icon.source
            readonly property real side: Math.round(control.font.pixelSize > 0 ? control.font.pixelSize
                                                                               : label.implicitHeight * 0.75)
            sourceSize: Qt.size(control.icon.width > 0 ? control.icon.width : side,
                                control.icon.height > 0 ? control.icon.height : side)
        }
        Text {
            id: label
            objectName: "textButtonLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.down ? Qt.rgba(control.color.r, control.color.g, control.color.b, control.color.a * 0.7)
                                : control.color
        }
    }
    background: null
}
