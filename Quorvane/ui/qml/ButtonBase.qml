import QtQuick
import QtQuick.Templates as T
import Quorvane

// What every button of ours is built on: Tab reaches it, Space or Return presses it, and a ring
// marks it while it holds the keyboard. A click does not take the keyboard from the field being
// typed in. A style gives it a background and a content item; a drawn shape takes one as its child
// (anchors.fill: parent) in place of a MouseArea.
T.AbstractButton {
    id: control

    // The shape the ring follows (by default its parent's corner radius, if it has one), and how far
    // outside it the ring runs.
    property real focusRadius: parent && typeof parent.radius === "number" ? parent.radius : 0
    property real focusOffset: 3

    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    // A hidden item keeps the keyboard in Qt Quick: a button that goes away while it holds it (its
    // press hid it) hands it on to the next control, or the next Space would press it unseen.
    function handOn() {
        if (control.visible || !control.activeFocus)
            return
        const next = control.nextItemInFocusChain(true)
        if (next && next !== control)
            next.forceActiveFocus(Qt.TabFocusReason)
    }
    onVisibleChanged: if (!visible && activeFocus) Qt.callLater(handOn)

    FocusRing {
        z: 1
        shown: control.visualFocus
        cornerRadius: control.focusRadius
        offset: control.focusOffset
    }
}
