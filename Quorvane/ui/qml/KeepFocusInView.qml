import QtQuick
import QtQuick.Window

// Scrolls `flickable` so that what takes the keyboard inside it (a control reached by Tab) shows
// whole, with `margin` around it where there is room. Place it next to the scrolling area.
Item {
    id: root

    property Item flickable
    property real margin: 16

    function reveal(item) {
        const f = root.flickable
        if (!f || !item || f.height <= 0 || item === f.contentItem)
            return
        let inside = false
        for (let i = item.parent; i && !inside; i = i.parent)
            inside = i === f.contentItem
        if (!inside)
            return
        const top = item.mapToItem(f.contentItem, 0, 0).y
        const bottom = top + item.height
        const end = Math.max(0, f.contentHeight - f.height)
        if (top - root.margin < f.contentY || bottom - top + 2 * root.margin > f.height)
            f.contentY = Math.min(end, Math.max(0, top - root.margin))
        else if (bottom + root.margin > f.contentY + f.height)
            f.contentY = Math.min(end, bottom + root.margin - f.height)
    }

    visible: false
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { root.reveal(root.Window.activeFocusItem) }
    }
}
