import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The conversation page: the small thumbnail, the messages, and the follow-up field.
Item {
    id: page

    required property QtObject controller
    property bool isShowingFullImage: false
    // The question was typed in the question page's field, which had the keyboard.
    property bool keepsKeyboard: false
    readonly property bool loading: controller.isLoading
    readonly property bool sendable: !page.loading && page.controller.canSend(followUp.text)

    function sendAction() {
        if (page.controller.send(followUp.text))
            followUp.text = ""
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        ScreenshotThumbnail {
            Layout.alignment: Qt.AlignHCenter
            image: page.controller.image
            maxHeight: 50
            radius: 6
            borderColor: Theme.brandPrimaryLight
            borderWidth: 2
            onClicked: page.isShowingFullImage = true
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.brandPrimaryLight
            opacity: 0.5
        }
        ListView {
            id: conversation
            objectName: "conversation"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumHeight: 240
            clip: true
            spacing: 12
            topMargin: 8
            bottomMargin: 8
            // Rows are added, never rebuilt: the list keeps what it has laid out and its place.
            model: page.controller.messages
            delegate: ChatBubbleView {
                width: ListView.view.width
            }
            footer: Item {
                objectName: "thinkingFooter"
                width: ListView.view.width
                height: page.loading ? thinking.implicitHeight + 12 : 0
                visible: page.loading
                RowLayout {
                    id: thinking
                    objectName: "thinkingRow"
                    y: 12
                    spacing: 8
                    ChatAvatar { Layout.alignment: Qt.AlignTop }
                    Rectangle {
                        implicitWidth: thinkingRow.implicitWidth + 24
                        implicitHeight: thinkingRow.implicitHeight + 16
                        radius: 12
                        color: Qt.rgba(Theme.brandPrimaryLight.r, Theme.brandPrimaryLight.g, Theme.brandPrimaryLight.b, 0.3)
                        RowLayout {
                            id: thinkingRow
                            anchors.centerIn: parent
                            spacing: 4
                            BusySpinner { color: Theme.brandPrimaryDark; size: 10 }
                            Text { text: "Thinking..."; font.pixelSize: 13; color: Theme.brandPrimaryDark }
                        }
                    }
                }
            }
            ScrollBar.vertical: ScrollBar {
                onPressedChanged: if (pressed) conversation.followsEnd = false
            }

            // A new message (or the thinking row) is scrolled to, and the list stays at its end while
            // the rows lay out: a bubble's height settles only once its text has wrapped, after the
            // count changed. The user's own scrolling ends that until the next message.
            property bool followsEnd: true
            function follow() {
                followsEnd = true
                Qt.callLater(conversation.positionViewAtEnd)
            }
            onCountChanged: follow()
            onContentHeightChanged: if (followsEnd) Qt.callLater(conversation.positionViewAtEnd)
            onHeightChanged: if (followsEnd) Qt.callLater(conversation.positionViewAtEnd)
            onMovementStarted: followsEnd = false
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            BrandField {
                Layout.fillWidth: true
                implicitHeight: followUp.implicitHeight
                TextField {
                    id: followUp
                    objectName: "followUpField"
                    anchors.fill: parent
                    placeholderText: "Ask a follow-up question..."
                    font.pixelSize: 13
                    color: "black"
                    padding: 10
                    background: null
                    enabled: !page.loading
                    onAccepted: page.sendAction()
                    Component.onCompleted: if (page.keepsKeyboard) forceActiveFocus()
                }
            }
            Item {
                implicitWidth: 32
                implicitHeight: 32
                BusySpinner {
                    anchors.centerIn: parent
                    visible: page.loading
                    color: Theme.brandPrimaryDark
                    size: 19
                }
                Image {
                    objectName: "sendButton"
                    anchors.centerIn: parent
                    visible: !page.loading
                    source: Theme.symbol("arrow.up.circle.fill", Theme.brandPrimaryDark)
                    sourceSize: Qt.size(24, 24)
                    opacity: page.controller.canSend(followUp.text) ? 1.0 : 0.5
                    MouseArea {
                        anchors.fill: parent
                        enabled: page.sendable
                        onClicked: page.sendAction()
                    }
                }
            }
        }
    }

    onLoadingChanged: if (loading) conversation.follow()

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: page.sendable
        onActivated: page.sendAction()
    }

    FullImageView {
        anchors.fill: parent
        visible: page.isShowingFullImage
        image: page.controller.image
        onDismiss: page.isShowingFullImage = false
    }
}
