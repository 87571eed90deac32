import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The Voice page: the listen-in language, the listening mode and a cloud voice per language.
// `page` is a VoiceContentModel; every choice is stored at once through it.
Rectangle {
    id: root
    objectName: "voiceContentView"

    required property QtObject page

    readonly property color accent: Theme.accent
    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    color: Theme.warmBackground

    component CardHeader: RowLayout {
        property string symbol
        property string title
        Layout.fillWidth: true
        Layout.margins: 16
        spacing: 8
        Image {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            sourceSize.width: 32
            sourceSize.height: 32
            source: Theme.symbol(parent.symbol, root.accent)
        }
        Text {
            text: parent.title
            textFormat: Text.PlainText
            font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodyLarge)
            color: Theme.ink
        }
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Qt.rgba(0, 0, 0, 0.1)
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
                objectName: "pageTitle"
                text: "Voice"
                font: Theme.font("Outfit-Bold", Theme.fontSize.title)
                color: Theme.ink
            }
            Text {
                text: "Customize how Quorvane reads text aloud"
                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                color: root.secondary
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            clip: true

            Item {
                width: scroll.availableWidth
                implicitHeight: cards.implicitHeight + 8 + 24

                ColumnLayout {
                    id: cards
                    x: 64
                    y: 8
                    width: parent.width - 128
                    spacing: 24

                    Card {
                        objectName: "listenInCard"
                        Layout.fillWidth: true
                        ColumnLayout {
                            width: parent.width
                            spacing: 0
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                CardHeader { symbol: "globe"; title: "Listen In Language" }
                                ComboBox {
                                    id: listenIn
                                    objectName: "listenInPicker"
                                    Layout.preferredWidth: 160
                                    Layout.rightMargin: 16
                                    model: root.page.listenInChoices
                                    textRole: "label"
                                    currentIndex: root.page.listenInIndex
                                    focusPolicy: Qt.NoFocus
                                    delegate: ItemDelegate {
                                        required property var modelData
                                        required property int index
                                        width: listenIn.width
                                        enabled: !modelData.separator
                                        highlighted: listenIn.highlightedIndex === index
                                        implicitHeight: modelData.separator ? 9 : implicitContentHeight + topPadding + bottomPadding
                                        contentItem: Item {
                                            implicitHeight: modelData.separator ? 1 : label.implicitHeight
                                            Rectangle {
                                                visible: modelData.separator
                                                anchors.verticalCenter: parent.verticalCenter
                                                width: parent.width
                                                height: 1
                                                color: Qt.rgba(0, 0, 0, 0.1)
                                            }
                                            Text {
                                                id: label
                                                visible: !modelData.separator
                                                text: modelData.label
                                                textFormat: Text.PlainText
                                                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                                                color: Theme.ink
                                            }
                                        }
                                    }
                                    onActivated: index => root.page.chooseListenIn(index)
                                }
                            }
                            Text {
                                Layout.fillWidth: true
                                Layout.leftMargin: 16
                                Layout.rightMargin: 16
                                Layout.bottomMargin: 16
                                text: "Translate and listen to content in your preferred language"
                                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                                color: root.secondary
                                wrapMode: Text.Wrap
                            }
                        }
                    }

                    Card {
                        objectName: "modeCard"
                        Layout.fillWidth: true
                        ColumnLayout {
                            width: parent.width
                            spacing: 0
                            CardHeader { symbol: "headphones"; title: "Listening Mode" }
                            Divider {}
                            Repeater {
                                model: root.page.modes
                                delegate: ColumnLayout {
                                    required property var modelData
                                    required property int index
                                    Layout.fillWidth: true
                                    spacing: 0
                                    ModeSelectionRow {
                                        objectName: "modeRow" + parent.index
                                        Layout.fillWidth: true
                                        mode: parent.modelData
                                        isSelected: root.page.currentMode === parent.modelData.mode
                                        onSelect: root.page.selectMode(parent.modelData.mode)
                                    }
                                    Divider {
                                        Layout.leftMargin: 52
                                        visible: parent.index < root.page.modes.length - 1
                                    }
                                }
                            }
                        }
                    }

                    Card {
                        objectName: "voiceCard"
                        Layout.fillWidth: true
                        ColumnLayout {
                            width: parent.width
                            spacing: 0
                            CardHeader { symbol: "waveform"; title: "Voice Preferences" }
                            Divider {}
                            Repeater {
                                model: root.page.voiceRows
                                delegate: ColumnLayout {
                                    required property QtObject modelData
                                    required property int index
                                    Layout.fillWidth: true
                                    spacing: 0
                                    VoicePickerRow {
                                        objectName: "voiceRow_" + parent.modelData.languageCode
                                        Layout.fillWidth: true
                                        Layout.leftMargin: 16
                                        Layout.rightMargin: 16
                                        Layout.topMargin: 12
                                        Layout.bottomMargin: 12
                                        row: parent.modelData
                                    }
                                    Divider {
                                        Layout.leftMargin: 16
                                        visible: parent.index < root.page.voiceRows.length - 1
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        KeepFocusInView { flickable: scroll.contentItem }
    }
}
