import QtQuick
import Quorvane

// The dark pill every floating notice draws: a symbol and one line of text on black, with the
// floating shadow drawn as stacked translucent outlines (no shader effects). An optional detail
// sentence goes under the text, wrapped.
Item {
    id: root

    property string symbol
    property color symbolColor: "white"
    property string text
    property string detail
    property real symbolScale: 1.0
    property real symbolOffset: 0
    property alias pill: pill
    property alias textItem: label
    property alias symbolItem: icon

    implicitWidth: pill.implicitWidth
    implicitHeight: pill.implicitHeight

    StackedShadow {
        x: pill.x
        y: pill.y
        width: pill.width
        height: pill.height
        cornerRadius: pill.radius
        color: Theme.floatingShadow.color
        radius: Theme.floatingShadow.radius
        offsetX: Theme.floatingShadow.x
        offsetY: Theme.floatingShadow.y
    }

    Rectangle {
        id: pill
        objectName: "pill"
        anchors.centerIn: parent
        implicitWidth: Math.max(200, row.implicitWidth + 32)
        implicitHeight: row.implicitHeight + 24
        width: implicitWidth
        height: implicitHeight
        radius: Theme.cornerRadius.floating
        color: "black"

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 10

            Image {
                id: icon
                objectName: "symbol"
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                sourceSize.width: 36
                sourceSize.height: 36
                cache: false
                source: root.symbol.length > 0 ? Theme.symbol(root.symbol, root.symbolColor) : ""
                scale: root.symbolScale
                transform: Translate { x: root.symbolOffset }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    id: label
                    objectName: "label"
                    text: root.text
                    visible: text.length > 0
                    color: "white"
                    font: Theme.font("Outfit-SemiBold", 13)
                    textFormat: Text.PlainText
                }

                Text {
                    objectName: "detail"
                    // As wide as the text above, or 320 where that is narrower; longer sentences wrap.
                    width: Math.min(implicitWidth, Math.max(label.implicitWidth, 320))
                    text: root.detail
                    visible: text.length > 0
                    wrapMode: Text.Wrap
                    color: Qt.rgba(1, 1, 1, 0.8)
                    font: Theme.font("Outfit-Regular", 13)
                    textFormat: Text.PlainText
                }
            }
        }
    }
}
