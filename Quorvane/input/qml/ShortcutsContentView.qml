import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The Shortcuts page: the eight actions' shortcuts; a click opens the customisation modal.
// page is a ShortcutsContentModel.
Rectangle {
    id: root
    objectName: "shortcutsContentView"
    required property var page

    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    color: Theme.warmBackground

    component CardFrame: Rectangle {
        id: frame
        property bool hovered: area.hovered
        signal tapped()
        Layout.fillWidth: true
        radius: Theme.cornerRadius.large
        color: hovered ? Theme.warmBackgroundSecondary : "white"
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        border.width: 4
        border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.4)
        ButtonBase {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: frame.tapped()
        }
    }
    component CardHeader: RowLayout {
        property var card
        spacing: 12
        Image {
            Layout.preferredWidth: 24
            fillMode: Image.Pad
            sourceSize: Qt.size(16, 16)
            source: Theme.symbol(card.icon, root.secondary)
        }
        ColumnLayout {
            spacing: 2
            Text {
                text: card.title
                font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                color: Theme.ink
            }
            Text {
                text: card.subtitle
                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                color: root.secondary
            }
        }
        Item { Layout.fillWidth: true }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.leftMargin: 64
            Layout.rightMargin: 64
            Layout.bottomMargin: 16
            spacing: 4
            Text {
                text: "Customize"
                font: Theme.font("Outfit-Bold", Theme.fontSize.title)
            }
            Row {
                spacing: 4
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    sourceSize: Qt.size(13, 13)
                    source: Theme.symbol("hand.tap", root.secondary)
                }
                Text {
                    text: "Click on any shortcut to customize it"
                    font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                    color: root.secondary
                }
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            ColumnLayout {
                width: scroll.availableWidth - 128
                x: 64
                y: 8
                spacing: 12

                Repeater {
                    model: root.page.cards
                    delegate: CardFrame {
                        id: card
                        objectName: "shortcutCard" + index
                        required property var modelData
                        required property int index
                        implicitHeight: (modelData.isSpeechToText ? stt.implicitHeight + 32 : plain.implicitHeight + 56)
                        onTapped: root.page.editCard(index)

                        RowLayout {
                            id: plain
                            visible: !card.modelData.isSpeechToText
                            anchors.fill: parent
                            anchors.leftMargin: 32
                            anchors.rightMargin: 32
                            CardHeader { Layout.fillWidth: true; card: card.modelData }
                            ShortcutDisplayView { caps: card.modelData.caps }
                        }
                        ColumnLayout {
                            id: stt
                            visible: card.modelData.isSpeechToText
                            anchors.fill: parent
                            anchors.margins: 16
                            spacing: 12
                            CardHeader { Layout.fillWidth: true; card: card.modelData }
                            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(0, 0, 0, 0.1) }
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.leftMargin: 16
                                Layout.rightMargin: 16
                                Layout.topMargin: 12
                                Layout.bottomMargin: 12
                                spacing: 12
                                ColumnLayout {
                                    spacing: 4
                                    visible: root.page.talkKeyLabel !== ""
                                    Text {
                                        text: "Hold to record"
                                        font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                                        color: root.secondary
                                    }
                                    Row {
                                        spacing: 4
                                        KeyboardKeyView { objectName: "talkKeyCap"; key: root.page.talkKeyLabel }
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: "(hold)"
                                            font: Theme.font("Outfit-Regular", Theme.fontSize.caption)
                                            color: root.secondary
                                        }
                                    }
                                }
                                Item { Layout.fillWidth: true }
                                ColumnLayout {
                                    spacing: 4
                                    Text {
                                        Layout.alignment: Qt.AlignRight
                                        text: "Toggle mode"
                                        font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                                        color: root.secondary
                                    }
                                    ShortcutDisplayView { Layout.alignment: Qt.AlignRight; caps: card.modelData.caps }
                                }
                            }
                        }
                    }
                }

                TextButtonStyle {
                    objectName: "resetToDefaults"
                    Layout.topMargin: 8
                    text: "Reset to Defaults"
                    color: root.secondary
                    font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                    icon.source: Theme.symbol("arrow.counterclockwise", root.secondary)
                    onClicked: root.page.resetToDefaults()
                }
                Item { implicitHeight: 16 }
            }
        }
        KeepFocusInView { flickable: scroll.contentItem }
    }

    DismissableModalModifier {
        objectName: "shortcutModalOverlay"
        isPresented: root.page.showModal
        onDismissRequested: root.page.showModal = false
        modalContent: Component {
            ShortcutCustomizationModal { modal: root.page.editing }
        }
    }

    // A refused save says why (the combination is held elsewhere).
    DismissableModalModifier {
        objectName: "shortcutAlert"
        isPresented: root.page.alertMessage !== ""
        returnDismisses: true
        onDismissRequested: root.page.dismissAlert()
        modalContent: Component {
            Rectangle {
                width: 320
                implicitHeight: alertColumn.implicitHeight + 48
                radius: Theme.cornerRadius.large
                color: "white"
                ColumnLayout {
                    id: alertColumn
                    anchors.fill: parent
                    anchors.margins: 24
                    spacing: 12
                    Text {
                        text: "Error"
                        font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodyLarge)
                    }
                    Text {
                        objectName: "alertMessage"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: root.page.alertMessage
                        textFormat: Text.PlainText
                        font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                    }
                    PrimaryCTAButtonStyle {
                        Layout.alignment: Qt.AlignRight
                        text: "OK"
                        onClicked: root.page.dismissAlert()
                    }
                }
            }
        }
    }
}
