import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The question page: the thumbnail, the question field, Retake, Cancel and Ask AI.
Item {
    id: page

    required property QtObject controller
    property bool isShowingFullImage: false
    readonly property bool loading: controller.isLoading
    readonly property bool sendable: !page.loading && page.controller.canSend(field.text)

    // Asked while typing in the field: the conversation keeps the keyboard in its own field.
    signal askedFromField()

    function askAction() {
        const typing = field.activeFocus
        if (page.controller.ask(field.text) && typing)
            page.askedFromField()
    }

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        ScreenshotThumbnail {
            Layout.alignment: Qt.AlignHCenter
            image: page.controller.image
            // Resizable: the picture gives up height so that the question and the buttons always fit,
            // whatever the system font's line height.
            maxHeight: Math.max(0, Math.min(150, stack.height - 2 * stack.spacing - question.implicitHeight
                                                 - buttons.implicitHeight))
            enabled: !page.loading
            onClicked: page.isShowingFullImage = true
        }

        ColumnLayout {
            id: question
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "What would you like to know?"
                font.pixelSize: 13
                font.weight: Font.Medium
                color: "black"
            }
            BrandField {
                objectName: "questionFrame"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(field.implicitHeight, 3 * fieldMetrics.height + 24),
                                                 5 * fieldMetrics.height + 24)
                FontMetrics { id: fieldMetrics; font: field.font }
                ScrollView {
                    anchors.fill: parent
                    TextArea {
                        id: field
                        objectName: "questionField"
                        placeholderText: "Ask about this screenshot..."
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        font.pixelSize: 14
                        color: "black"
                        padding: 12
                        background: null
                        enabled: !page.loading
                        Keys.onReturnPressed: (event) => {
                            if (event.modifiers & Qt.ShiftModifier)
                                event.accepted = false
                            else
                                page.askAction()
                        }
                        Keys.onEnterPressed: page.askAction()
                    }
                }
            }
        }

        RowLayout {
            id: buttons
            Layout.fillWidth: true
            spacing: 12
            Button {
                objectName: "retakeButton"
                enabled: !page.loading
                padding: 0
                contentItem: RowLayout {
                    spacing: 6
                    Image { source: Theme.symbol("arrow.counterclockwise", "black"); sourceSize: Qt.size(13, 13) }
                    Text { text: "Retake"; font.pixelSize: 13; color: "black" }
                }
                leftPadding: 16; rightPadding: 16; topPadding: 8; bottomPadding: 8
                background: BrandField {}
                onClicked: page.controller.retake()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "cancelButton"
                enabled: !page.loading
                leftPadding: 16; rightPadding: 16; topPadding: 8; bottomPadding: 8
                contentItem: Text { text: "Cancel"; font.pixelSize: 13; color: "black" }
                background: null
                onClicked: page.controller.cancel()
            }
            Button {
                objectName: "askButton"
                enabled: page.sendable
                opacity: page.controller.canSend(field.text) || page.loading ? 1.0 : 0.5
                topPadding: 8; bottomPadding: 8
                implicitWidth: 80
                contentItem: Item {
                    implicitHeight: 20
                    BusySpinner {
                        anchors.centerIn: parent
                        visible: page.loading
                        color: "black"
                        size: 10
                    }
                    RowLayout {
                        anchors.centerIn: parent
                        visible: !page.loading
                        spacing: 6
                        Text { text: "Ask AI"; font.pixelSize: 13; font.weight: Font.Medium; color: "black" }
                        Image { source: Theme.symbol("arrow.right", "black"); sourceSize: Qt.size(13, 13) }
                    }
                }
                background: BrandField {}
                onClicked: page.askAction()
            }
        }
    }

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: page.sendable
        onActivated: page.askAction()
    }
    Shortcut {
        sequence: "Escape"
        enabled: !page.loading && !page.isShowingFullImage
        onActivated: page.controller.cancel()
    }
    // The window has just opened: the field takes the keyboard a moment later.
    Timer {
        interval: 100
        running: true
        onTriggered: field.forceActiveFocus()
    }

    FullImageView {
        anchors.fill: parent
        visible: page.isShowingFullImage
        image: page.controller.image
        onDismiss: page.isShowingFullImage = false
    }
}
