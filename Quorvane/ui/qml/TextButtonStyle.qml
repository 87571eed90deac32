import QtQuick
import QtQuick.Templates as T
import Quorvane

// A bare text button in the given colour; pressed, the text dims to 70 % and springs to 98 %.
T.Button {
    id: control

    property color color: Theme.ink

    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    padding: 0

    scale: control.down ? 0.98 : 1.0
    Behavior on scale { SpringAnimation { spring: Theme.appSpring.spring; damping: Theme.appSpring.damping } }

    contentItem: Text {
        text: control.text
        font: Theme.font("Outfit-Medium", Theme.fontSize.body)
        color: control.down ? Qt.rgba(control.color.r, control.color.g, control.color.b, control.color.a * 0.7)
                            : control.color
    }
    background: null
}
