import QtQuick
import Quorvane

// The chat window's root: the question page until the first answer, then the conversation.
Rectangle {
    id: root

    required property QtObject controller
    // The keyboard stays in the chat's field when the conversation replaces the question page.
    property bool keyboardInQuestion: false

    color: "white"

    Loader {
        id: page
        anchors.fill: parent
        // currentState: 0 is the question page, 1 the conversation.
        sourceComponent: root.controller.currentState === 0 ? questionPage : conversationPage
    }
    Component {
        id: questionPage
        ScreenshotPromptInputView { controller: root.controller; onAskedFromField: root.keyboardInQuestion = true }
    }
    Component {
        id: conversationPage
        ScreenshotResponseView { controller: root.controller; keepsKeyboard: root.keyboardInQuestion }
    }
}
