import QtQuick
import Quorvane

// A toast: the type's symbol and the message (and its detail) in the floating pill. Margins leave room for the shadow.
Item {
    id: root
    objectName: "toastView"

    required property string message
    required property string symbol
    required property color symbolColor
    // A sentence under the message; none when empty.
    property string detail

    implicitWidth: pill.implicitWidth + 24
    implicitHeight: pill.implicitHeight + 24

    FloatingPill {
        id: pill
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -4
        symbol: root.symbol
        symbolColor: root.symbolColor
        text: root.message
        detail: root.detail
    }
}
