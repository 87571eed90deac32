import QtQuick
import QtQuick.Layouts
import Quorvane

// One built-in action's card: its key caps (and a second way after a slash), its symbol, its name
// and a one-line description.
Rectangle {
    id: root
    property var keys: []
    property var alternativeKeys: []
    property string title
    property string description
    property string icon

    implicitHeight: content.implicitHeight + 24
    radius: Theme.cornerRadius.medium
    color: Theme.warmBackgroundSecondary

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            // Wraps when a long key name (the push-to-talk key) does not fit beside the others.
            Flow {
                objectName: "keyGroup"
                Layout.fillWidth: true
                spacing: 3
                Repeater {
                    model: root.keys
                    delegate: KeyCap {
                        required property string modelData
                        text: modelData
                    }
                }
                Text {
                    objectName: "alternativeSlash"
                    visible: root.alternativeKeys.length > 0
                    height: 28
                    verticalAlignment: Text.AlignVCenter
                    text: "/"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.inkSecondary
                }
                Repeater {
                    model: root.alternativeKeys
                    delegate: KeyCap {
                        required property string modelData
                        text: modelData
                    }
                }
            }
            Image {
                Layout.alignment: Qt.AlignTop | Qt.AlignRight
                Layout.topMargin: 6
                source: Theme.symbol(root.icon, Theme.brandPrimary)
                sourceSize: Qt.size(16, 16)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "cardTitle"
                text: root.title
                textFormat: Text.PlainText
                font: Theme.font("Outfit-SemiBold", Theme.fontSize.body)
                color: Theme.ink
            }
            Text {
                Layout.fillWidth: true
                text: root.description
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                color: Theme.inkSecondary
            }
        }
    }
}
