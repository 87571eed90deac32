import QtQuick
import QtQuick.Controls
import Quorvane

// A form's multi-line field. Return is a line break, but a tab is never typed: Tab and Shift+Tab (with
// Ctrl as well) go on to the next or previous control, as in any other field of a form. Ctrl+Return
// is the form's default button: `submitted`.
TextArea {
    id: field
    signal submitted()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
            event.accepted = true
            const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
            const next = field.nextItemInFocusChain(forward)
            if (next && next !== field)
                next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & Qt.ControlModifier)) {
            event.accepted = true
            field.submitted()
        }
    }
}
