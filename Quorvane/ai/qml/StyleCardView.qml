import QtQuick
import QtQuick.Layouts
import Quorvane

// One style's card: title, subtitle and the sample sentence; the chosen one is ticked.
Rectangle {
    id: root
    required property var modelData
    required property int index
    signal tapped()

    readonly property bool isSelected: modelData.isSelected
    readonly property color accent: Theme.brandPrimary
    objectName: "styleCard" + index

    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: isSelected ? Qt.rgba(accent.r, accent.g, accent.b, 0.08) : Theme.warmBackground
    border.width: isSelected ? 2 : 1
    border.color: isSelected ? accent : Qt.rgba(0, 0, 0, 0.1)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Text {
                text: root.modelData.title
                font: Theme.font("Outfit-SemiBold", Theme.fontSize.body)
            }
            Item { Layout.fillWidth: true }
            Image {
                objectName: "checkmark"
                visible: root.isSelected
                sourceSize: Qt.size(16, 16)
                source: Theme.symbol("checkmark.circle.fill", root.accent)
            }
        }
        Text {
            text: root.modelData.subtitle
            font: Theme.font("Outfit-Regular", Theme.fontSize.caption)
            color: Qt.rgba(0, 0, 0, 0.5)
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            implicitHeight: 1
            color: Qt.rgba(0, 0, 0, 0.1)
        }
        Text {
            objectName: "exampleText"
            Layout.fillWidth: true
            text: root.modelData.exampleText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
            color: Qt.rgba(0, 0, 0, 0.8)
        }
    }
    ButtonBase { anchors.fill: parent; onClicked: root.tapped() }
}
