import QtQuick
import Quorvane

// The dark pill every floating notice draws: a symbol and one line of text on black, with the
// floating shadow drawn as stacked translucent outlines (no shader effects).
Item {
    id: root

    property string symbol
    property color symbolColor: "white"
    property string text
    property real symbolScale: 1.0
    property real symbolOffset: 0
    property alias pill: pill
    property alias textItem: label
    property alias symbolItem: icon

    implicitWidth: pill.implicitWidth
    implicitHeight: pill.implicitHeight

    component ShadowLayer: Rectangle {
        required property Rectangle target
        required property int level
        readonly property real spread: level * Theme.floatingShadow.radius / 5
        x: target.x + Theme.floatingShadow.x - spread
        y: target.y + Theme.floatingShadow.y - spread
        width: target.width + 2 * spread
        height: target.height + 2 * spread
        radius: target.radius + spread
        // Five layers overlap at the centre to the shadow's own opacity.
        color: Qt.rgba(0, 0, 0, 1 - Math.pow(1 - Theme.floatingShadow.color.a, 1 / 5))
    }
    ShadowLayer { target: pill; level: 1 }
    ShadowLayer { target: pill; level: 2 }
    ShadowLayer { target: pill; level: 3 }
    ShadowLayer { target: pill; level: 4 }
    ShadowLayer { target: pill; level: 5 }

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

            Text {
                id: label
                objectName: "label"
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                visible: text.length > 0
                color: "white"
                font: Theme.font("Outfit-SemiBold", 13)
                textFormat: Text.PlainText
            }
        }
    }
}
