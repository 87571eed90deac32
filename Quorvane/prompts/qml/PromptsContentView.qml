import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The Prompts page: the user's prompts as cards, and the editor over the page.
// page is a PromptsContentModel.
Rectangle {
    id: root
    objectName: "promptsContentView"
    required property var page

    readonly property color secondary: Theme.inkSecondary
    readonly property color inkOutline: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.4)
    color: Theme.warmBackground

    Component.onCompleted: page.appeared()

    component BrandButton: Rectangle {
        id: button
        property string label
        property string symbol
        property real hPadding: 16
        property real vPadding: 10
        property real textSize: Theme.fontSize.bodySmall
        property real symbolSize: 12
        signal clicked()
        implicitWidth: buttonRow.implicitWidth + 2 * hPadding
        implicitHeight: buttonRow.implicitHeight + 2 * vPadding
        radius: Theme.cornerRadius.pill
        color: Theme.brandPrimary
        border.width: 4
        border.color: Theme.ink
        Row {
            id: buttonRow
            anchors.centerIn: parent
            spacing: 6
            Image {
                anchors.verticalCenter: parent.verticalCenter
                sourceSize: Qt.size(button.symbolSize, button.symbolSize)
                source: Theme.symbol(button.symbol, "white")
            }
            Text {
                text: button.label
                font: Theme.font("Outfit-SemiBold", button.textSize)
                color: "white"
            }
        }
        ButtonBase { anchors.fill: parent; onClicked: button.clicked() }
    }

    // One prompt: its icon in its colour, the name with the hot key's badge, two lines of the instruction.
    component CustomPromptCard: Rectangle {
        id: card
        required property var shortcut
        signal edit()
        implicitHeight: cardRow.implicitHeight + 40
        radius: Theme.cornerRadius.large
        color: "white"
        border.width: 4
        border.color: root.inkOutline
        RowLayout {
            id: cardRow
            anchors.fill: parent
            anchors.margins: 20
            spacing: 16
            Rectangle {
                implicitWidth: 48
                implicitHeight: 48
                radius: 24
                color: Qt.rgba(card.shortcut.color.r, card.shortcut.color.g, card.shortcut.color.b, 0.15)
                Image {
                    anchors.centerIn: parent
                    sourceSize: Qt.size(22, 22)
                    source: Theme.symbol(card.shortcut.icon, card.shortcut.color)
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                RowLayout {
                    spacing: 8
                    Text {
                        objectName: "promptName"
                        text: card.shortcut.name
                        textFormat: Text.PlainText
                        font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodyLarge)
                        color: Theme.ink
                    }
                    Rectangle {
                        objectName: "shortcutBadge"
                        visible: card.shortcut.badge !== ""
                        implicitWidth: badgeText.implicitWidth + 16
                        implicitHeight: badgeText.implicitHeight + 8
                        radius: 6
                        color: Theme.warmBackgroundSecondary
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: card.shortcut.badge
                            textFormat: Text.PlainText
                            font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                            color: root.secondary
                        }
                    }
                    // A key that never fires is not listed as if it did.
                    Text {
                        objectName: "shortcutRefused"
                        visible: card.shortcut.badge !== "" && card.shortcut.keyRefused === true
                        text: qsTr("Key not available")
                        font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                        color: "#C62828" // a red that reads on white at this size
                    }
                }
                Text {
                    objectName: "promptText"
                    Layout.fillWidth: true
                    text: card.shortcut.prompt
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                    color: root.secondary
                }
            }
        }
        ButtonBase { anchors.fill: parent; onClicked: card.edit() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.leftMargin: 64
            Layout.rightMargin: 64
            Layout.bottomMargin: 16
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 4
                Text {
                    text: qsTr("Custom Prompts")
                    font: Theme.font("Outfit-Bold", Theme.fontSize.title)
                    color: Theme.ink
                }
                Text {
                    text: qsTr("Create custom AI prompts with keyboard shortcuts")
                    font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                    color: root.secondary
                }
            }
            Item { Layout.fillWidth: true }
            BrandButton {
                objectName: "addPromptButton"
                Layout.alignment: Qt.AlignTop
                visible: root.page.showAddButton
                label: qsTr("Add Prompt")
                symbol: "plus"
                onClicked: root.page.openNewPrompt()
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            clip: true

            ColumnLayout {
                x: 64
                y: 8
                width: scroll.availableWidth - 128
                spacing: 12

                BusySpinner {
                    objectName: "loadingRow"
                    visible: root.page.listState === "loading"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 40
                    Layout.bottomMargin: 40
                    color: root.secondary
                    size: 16
                }

                Repeater {
                    model: root.page.listState === "list" ? root.page.prompts : []
                    delegate: CustomPromptCard {
                        required property var modelData
                        required property int index
                        objectName: "promptCard" + index
                        Layout.fillWidth: true
                        shortcut: modelData
                        onEdit: root.page.openPrompt(index)
                    }
                }

                Card {
                    objectName: "emptyCard"
                    visible: root.page.listState === "empty"
                    Layout.fillWidth: true
                    implicitHeight: empty.implicitHeight + 96
                    ColumnLayout {
                        id: empty
                        anchors.centerIn: parent
                        width: parent.width - 48
                        spacing: 16
                        Image {
                            Layout.alignment: Qt.AlignHCenter
                            sourceSize: Qt.size(48, 48)
                            source: Theme.symbol("wand.and.stars", Qt.rgba(Theme.brandPrimary.r, Theme.brandPrimary.g, Theme.brandPrimary.b, 0.6))
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTr("No custom prompts yet")
                            font: Theme.font("Outfit-SemiBold", Theme.fontSize.heading)
                            color: Theme.ink
                        }
                        Text {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: qsTr("Create up to 10 custom AI prompts with their own keyboard shortcuts")
                            font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                            color: root.secondary
                        }
                        BrandButton {
                            objectName: "createPromptButton"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: 8
                            hPadding: 24
                            vPadding: 12
                            textSize: Theme.fontSize.body
                            symbolSize: 14
                            label: qsTr("Create Prompt")
                            symbol: "plus.circle.fill"
                            onClicked: root.page.openNewPrompt()
                        }
                    }
                }
                Item { implicitHeight: 16 }
            }
        }
        KeepFocusInView { flickable: scroll.contentItem }
    }

    DismissableModalModifier {
        objectName: "editorOverlay"
        isPresented: root.page.showEditor
        onDismissRequested: root.page.showEditor = false
        modalContent: Component { CustomShortcutEditorView { editor: root.page.editor } }
    }
}
