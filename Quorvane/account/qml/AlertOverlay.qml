import QtQuick
import QtQuick.Layouts
import Quorvane

// A system-style alert over the whole screen: a title, a message and its buttons, side by side.
// It stays until a button closes it: a click, Return for the default button, Escape for the cancel one.
Rectangle {
    id: root
    property string title
    property string message
    default property alias buttons: buttonRow.data

    // The button Return (or Escape, when `cancel`) presses: the one so marked, else the only one.
    function buttonFor(cancel) {
        const shown = []
        for (let i = 0; i < buttonRow.children.length; ++i) {
            const b = buttonRow.children[i]
            if (b.visible && b.isDefault !== undefined)
                shown.push(b)
        }
        for (const b of shown) {
            if (cancel ? b.isCancel : b.isDefault)
                return b
        }
        return shown.length === 1 ? shown[0] : null
    }
    function press(cancel) {
        const b = buttonFor(cancel)
        if (b && b.enabled)
            b.clicked()
    }

    anchors.fill: parent
    z: 2000
    color: Qt.rgba(0, 0, 0, 0.3)
    MouseArea { anchors.fill: parent }
    KeyboardFocusWhile { active: root.visible }
    Keys.onReturnPressed: root.press(false)
    Keys.onEnterPressed: root.press(false)
    Keys.onEscapePressed: root.press(true)

    Rectangle {
        anchors.centerIn: parent
        width: 300
        implicitHeight: column.implicitHeight + 40
        radius: 12
        color: "white"
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 20
            spacing: 10
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.title
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "alertMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.message
                textFormat: Text.PlainText
                font.pixelSize: 13
            }
            RowLayout {
                id: buttonRow
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                spacing: 8
            }
        }
    }
}
