import QtQuick
import QtQuick.Layouts
import Quorvane

// The steps' call to action: a brand capsule with its text, optionally followed by an arrow.
PrimaryCTAButtonStyle {
    id: control
    property bool showsArrow: true
    // Replaces the icon before the text (a symbol, or the spinner while busy).
    property url leadingSymbol
    property bool busy: false

    Layout.alignment: Qt.AlignHCenter
    contentItem: Row {
        spacing: 8
        BusySpinner {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.busy
            size: 16
            scale: 0.8
        }
        Image {
            anchors.verticalCenter: parent.verticalCenter
            visible: !control.busy && control.leadingSymbol.toString().length > 0
            source: control.leadingSymbol
            sourceSize: Qt.size(16, 16)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodyLarge)
            color: "white"
        }
        Image {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.showsArrow
            source: Theme.symbol("arrow.right", "white")
            sourceSize: Qt.size(16, 16)
        }
    }
}
