import QtQuick
import QtQuick.Controls
import Quorvane

// A sign-in or reset field: plain, 12 inside, on the field colour.
TextField {
    font: Theme.font("Outfit-Regular", Theme.fontSize.body)
    padding: 12
    background: Rectangle {
        radius: Theme.cornerRadius.field
        color: "white"
    }
}
