import QtQuick
import Quorvane

// The white, brand-outlined frame around the chat's text fields and buttons.
Rectangle {
    property real cornerRadius: 8
    color: "white"
    radius: cornerRadius
    border.color: Theme.brandPrimaryLight
    border.width: 2
}
