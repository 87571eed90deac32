import QtQuick
import QtQuick.Window
import Quorvane

// Gives the keyboard to its parent while `active`, and hands it back afterwards to the item that held
// it before (unless the focus has meanwhile moved to something outside the parent). Alerts and modals
// use it so that their Return and Escape reach them; meanwhile Tab goes round the parent's own controls.
Item {
    id: root

    property bool active: false
    property Item previous: null

    function holds(item) {
        for (let i = item; i; i = i.parent) {
            if (i === root.parent)
                return true
        }
        return false
    }
    // What already holds the keyboard inside the parent (a field it gave it to, a control reached by Tab)
    // keeps it.
    function take() {
        if (!root.active || !root.parent)
            return
        const current = Window.activeFocusItem
        if (holds(current))
            return
        root.previous = current
        root.parent.forceActiveFocus()
    }
    function giveBack() {
        const current = Window.activeFocusItem
        const window = Window.window
        if (root.previous && (!current || (window && current === window.contentItem) || holds(current)))
            root.previous.forceActiveFocus()
        root.previous = null
    }

    TabFence { container: root.parent; active: root.active }

    visible: false
    onActiveChanged: active ? take() : giveBack()
    Component.onCompleted: if (active) Qt.callLater(take)
}
