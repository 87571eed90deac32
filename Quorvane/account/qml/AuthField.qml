import QtQuick
import QtQuick.Controls
import Quorvane

// A sign-in or reset field: plain, 12 inside, on the field colour; the accent ring while it holds the
// keyboard.
TextField {
    id: field
    font: Theme.font("Outfit-Regular", Theme.fontSize.body)
    padding: 12
    background: Rectangle {
        radius: Theme.cornerRadius.field
        color: "white"
        FocusRing { shown: field.activeFocus; offset: 0; cornerRadius: parent.radius }
    }
}
