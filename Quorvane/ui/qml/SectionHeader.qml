import QtQuick
import Quorvane

// A section's title above its cards, in upper case.
Text {
    property string title
    text: title.toUpperCase()
    textFormat: Text.PlainText
    font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodySmall)
    color: Theme.inkSecondary
}
