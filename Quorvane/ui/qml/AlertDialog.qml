import QtQuick
import QtQuick.Layouts
import Quorvane

// A warning with a message, an explanation and a row of buttons (the first is the default).
Rectangle {
    id: root

    required property string message
    required property string informativeText
    required property var buttons
    required property bool warning
    required property QtObject answer

    // 420, or wider where a button's label is wider than the column.
    implicitWidth: Math.max(420, buttonRow.widest + 48)
    implicitHeight: column.implicitHeight + 48
    color: "white"
    focus: true
    Keys.onReturnPressed: root.answer.choose(0)
    Keys.onEnterPressed: root.answer.choose(0)
    Keys.onEscapePressed: root.answer.choose(root.buttons.length - 1)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Image {
            visible: root.warning
            source: Theme.symbol("exclamationmark.triangle.fill", Theme.brandPrimaryDark)
            sourceSize: Qt.size(32, 32)
        }
        Text {
            objectName: "message"
            Layout.fillWidth: true
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font("Outfit-SemiBold", 15)
            color: Theme.ink
        }
        Text {
            objectName: "informativeText"
            Layout.fillWidth: true
            text: root.informativeText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font("Outfit-Regular", 13)
            color: Theme.ink
        }
        Flow {
            id: buttonRow
            readonly property real widest: {
                let w = 0;
                for (let i = 0; i < buttonRepeater.count; ++i) {
                    const b = buttonRepeater.itemAt(i);
                    if (b)
                        w = Math.max(w, b.implicitWidth);
                }
                return w;
            }
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 8
            layoutDirection: Qt.RightToLeft
            Repeater {
                id: buttonRepeater
                model: root.buttons
                OutlineButtonStyle {
                    required property string modelData
                    required property int index
                    objectName: "alertButton" + index
                    text: modelData
                    implicitHeight: 36
                    onClicked: root.answer.choose(index)
                }
            }
        }
    }
}
