import QtQuick
import QtQuick.Layouts
import Quorvane

// One message: the user's on the right, the assistant's on the left with its mark.
Item {
    id: root

    required property var message
    readonly property bool isUser: message.role === "user"

    implicitHeight: row.implicitHeight

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: root.isUser ? 4 : 0
        layoutDirection: root.isUser ? Qt.RightToLeft : Qt.LeftToRight
        spacing: 8

        ChatAvatar {
            visible: !root.isUser
            Layout.alignment: Qt.AlignTop
        }
        BrandField {
            objectName: root.isUser ? "userBubble" : "assistantBubble"
            cornerRadius: 12
            Layout.alignment: Qt.AlignTop
            implicitWidth: Math.min(280, content.implicitWidth + 24)
            implicitHeight: content.implicitHeight + 16
            TextEdit {
                id: content
                x: 12
                y: 8
                width: Math.min(280 - 24, implicitWidth)
                readOnly: true
                selectByMouse: true
                text: root.message.content
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.pixelSize: 13
                color: "black"
            }
        }
        Item { Layout.fillWidth: true }
    }
}
