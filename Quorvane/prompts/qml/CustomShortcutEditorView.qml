import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Quorvane

// The prompt editor: a three-step wizard for a new prompt, one form for an existing one.
// editor is a CustomShortcutEditorModel.
Rectangle {
    id: root
    objectName: "customShortcutEditor"
    required property var editor

    readonly property color secondary: Theme.inkSecondary
    readonly property color fieldOutline: Qt.rgba(0.5, 0.5, 0.5, 0.3)
    readonly property color disabledFill: Qt.rgba(0.5, 0.5, 0.5, 0.5)
    readonly property int step: editor.currentStep

    width: 420
    height: editor.isNew ? 460 : 560
    radius: Theme.cornerRadius.modal
    color: Theme.warmBackground
    clip: true

    // Leaving the screen ends a recording, so the grabs come back.
    Component.onDestruction: if (editor) editor.recorder.stopRecording()

    // The keyboard goes to the first field of what shows: the form's name, or the step's own field
    // (the shortcut step has none, its page holds the keyboard). A hidden item keeps the keyboard in
    // Qt Quick, so a step that goes hands it on, or the next keys land in a field out of sight.
    function takeKeyboard() {
        const section = !editor.isNew || step === 0 ? nameSection : step === 1 ? promptSection : shortcutPage
        section === shortcutPage ? shortcutPage.forceActiveFocus() : section.field.forceActiveFocus()
        keptInView = section
        keepInView()
    }
    Component.onCompleted: takeKeyboard()
    onStepChanged: takeKeyboard()

    // The section that took the keyboard is scrolled into view, with the form's padding around it,
    // and kept there while the step lays out, until the user scrolls.
    property Item keptInView: null
    function keepInView() {
        const flick = scroll.contentItem
        if (!keptInView || !flick || flick.height <= 0)
            return
        const padding = form.y
        const top = keptInView.mapToItem(form, 0, 0).y + form.y - padding
        const bottom = top + keptInView.height + 2 * padding
        const end = Math.max(0, flick.contentHeight - flick.height)
        if (top < flick.contentY || bottom - top > flick.height)
            flick.contentY = Math.min(top, end)
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(bottom - flick.height, end)
    }
    Connections {
        target: root.keptInView
        function onYChanged() { root.keepInView() }
        function onHeightChanged() { root.keepInView() }
    }
    Connections {
        target: scroll.contentItem
        function onHeightChanged() { root.keepInView() }
        function onContentHeightChanged() { root.keepInView() }
        function onMovementStarted() { root.keptInView = null }
    }
    Connections {
        target: scroll.ScrollBar.vertical
        function onPressedChanged() { root.keptInView = null }
    }
    // A control that takes the keyboard in the form (by Tab) is scrolled into view with its section.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            for (let i = root.Window.activeFocusItem; i; i = i.parent) {
                if (i.parent === form) {
                    root.keptInView = i
                    root.keepInView()
                    return
                }
            }
        }
    }

    component FieldLabel: Text {
        font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodySmall)
        color: root.secondary
    }
    component Counter: Text {
        property string tone
        font: Theme.font("Outfit-Regular", Theme.fontSize.caption)
        color: tone === "red" ? "red" : tone === "orange" ? "orange" : "gray"
    }
    component CapsuleButton: Rectangle {
        id: capsule
        property string label
        property string leading
        property string trailing
        property color textColor: "white"
        property color fill: Theme.brandPrimary
        property bool outlined: true
        property bool busy: false
        property real hPadding: 24
        property bool enabled: true
        signal clicked()
        implicitWidth: Math.max(capsuleRow.implicitWidth, spinner.implicitWidth) + 2 * hPadding
        implicitHeight: capsuleRow.implicitHeight + 24
        radius: Theme.cornerRadius.pill
        color: fill
        border.width: outlined ? 4 : 0
        border.color: Theme.ink
        Row {
            id: capsuleRow
            anchors.centerIn: parent
            spacing: 4
            visible: !capsule.busy
            Image {
                visible: capsule.leading !== ""
                anchors.verticalCenter: parent.verticalCenter
                sourceSize: Qt.size(12, 12)
                source: capsule.leading !== "" ? Theme.symbol(capsule.leading, capsule.textColor) : ""
            }
            Text {
                text: capsule.label
                font: Theme.font("Outfit-SemiBold", Theme.fontSize.body)
                color: capsule.textColor
            }
            Image {
                visible: capsule.trailing !== ""
                anchors.verticalCenter: parent.verticalCenter
                sourceSize: Qt.size(12, 12)
                source: capsule.trailing !== "" ? Theme.symbol(capsule.trailing, capsule.textColor) : ""
            }
        }
        BusySpinner { id: spinner; anchors.centerIn: parent; visible: capsule.busy; size: 14 }
        ButtonBase {
            anchors.fill: parent
            enabled: capsule.enabled
            focusRadius: capsule.radius
            onClicked: capsule.clicked()
        }
    }

    component ConfirmButton: Rectangle {
        id: confirm
        property string label
        property color textColor
        signal clicked()
        implicitWidth: Math.max(80, confirmText.implicitWidth + 40)
        implicitHeight: confirmText.implicitHeight + 22
        radius: Theme.cornerRadius.pill
        Text {
            id: confirmText
            anchors.centerIn: parent
            text: confirm.label
            font.pixelSize: 13
            font.weight: Font.Medium
            color: confirm.textColor
        }
        ButtonBase { anchors.fill: parent; focusRadius: confirm.radius; onClicked: confirm.clicked() }
    }

    component IconCard: Rectangle {
        implicitHeight: iconColumn.implicitHeight + 32
        radius: Theme.cornerRadius.large
        color: Theme.warmBackgroundSecondary
        ColumnLayout {
            id: iconColumn
            anchors.fill: parent
            anchors.margins: 16
            spacing: 12
            ShortcutIconPreview {
                objectName: "iconPreview"
                Layout.alignment: Qt.AlignHCenter
                icon: root.editor.selectedIcon
                tint: root.editor.color
            }
            FieldLabel { text: qsTr("Icon") }
            Row {
                spacing: 8
                Repeater {
                    model: root.editor.iconChoices
                    delegate: IconPickerButton {
                        required property string modelData
                        required property int index
                        objectName: "iconChoice" + index
                        icon: modelData
                        tint: root.editor.color
                        isSelected: modelData === root.editor.selectedIcon
                        onClicked: root.editor.selectedIcon = modelData
                    }
                }
            }
        }
    }
    component NameSection: ColumnLayout {
        property alias field: nameInput
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            FieldLabel { text: qsTr("Name") }
            Item { Layout.fillWidth: true }
            Counter { objectName: "nameCounter"; text: root.editor.nameCount + "/20"; tone: root.editor.nameCounterTone }
        }
        TextField {
            id: nameInput
            objectName: "nameField"
            Layout.fillWidth: true
            text: root.editor.name
            onTextEdited: {
                root.editor.name = text
                if (text !== root.editor.name)
                    text = root.editor.name
            }
            placeholderText: qsTr("e.g., Summarize, Make Professional")
            // Return is the footer's Next (or Save), which the model refuses while the button is disabled.
            onAccepted: root.editor.isNew ? root.editor.next() : root.editor.save()
            font: Theme.font("Outfit-Regular", Theme.fontSize.body)
            padding: 12
            background: Rectangle {
                radius: Theme.cornerRadius.small
                color: Theme.warmBackgroundSecondary
                border.width: 1
                border.color: root.fieldOutline
                FocusRing { shown: nameInput.activeFocus; offset: 0; cornerRadius: parent.radius }
            }
        }
    }
    component PromptSection: ColumnLayout {
        property alias field: promptInput
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            FieldLabel { text: qsTr("Prompt") }
            Item { Layout.fillWidth: true }
            Counter { objectName: "promptCounter"; text: root.editor.promptCount + "/500"; tone: root.editor.promptCounterTone }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 120
            radius: Theme.cornerRadius.small
            color: Theme.warmBackgroundSecondary
            border.width: 1
            border.color: root.fieldOutline
            clip: true
            Text {
                visible: root.editor.prompt === ""
                anchors { fill: parent; leftMargin: 12; rightMargin: 12; topMargin: 10; bottomMargin: 10 }
                wrapMode: Text.Wrap
                text: qsTr("What should the AI do with the selected text?") + "\n\n" + qsTr("e.g., ")
                      + "\"" + qsTr("Summarize this text in 2-3 sentences") + "\"" + qsTr(" or ")
                      + "\"" + qsTr("Make this text more professional") + "\""
                font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                color: "gray"
            }
            ScrollView {
                anchors.fill: parent
                anchors.margins: 8
                FormTextArea {
                    id: promptInput
                    objectName: "promptField"
                    text: root.editor.prompt
                    onTextChanged: {
                        if (text === root.editor.prompt)
                            return
                        root.editor.prompt = text
                        if (text !== root.editor.prompt)
                            text = root.editor.prompt
                    }
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                    background: null
                    padding: 0
                    // Ctrl+Return is the footer's Next (or Save), refused as that button is.
                    onSubmitted: root.editor.isNew ? root.editor.next() : root.editor.save()
                }
            }
            FocusRing { shown: promptInput.activeFocus; offset: 0; cornerRadius: parent.radius }
        }
        Text {
            objectName: "promptHint"
            visible: root.editor.showPromptHint
            text: qsTr("Prompt must be at least ") + 10 + qsTr(" characters")
            font: Theme.font("Outfit-Regular", Theme.fontSize.caption)
            color: "red"
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Text {
            objectName: "editorTitle"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 20
            Layout.bottomMargin: 12
            text: root.editor.title
            font: Theme.font("Outfit-Bold", Theme.fontSize.modalTitle)
            color: Theme.ink
        }

        // Step indicator (new prompts only).
        Row {
            visible: root.editor.isNew
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 32
            Repeater {
                model: [qsTr("Name"), qsTr("Prompt"), qsTr("Shortcut")]
                delegate: Column {
                    required property string modelData
                    required property int index
                    spacing: 6
                    Rectangle {
                        objectName: "stepDot" + parent.index
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 10
                        height: 10
                        radius: 5
                        color: parent.index <= root.step ? Theme.brandPrimary : Theme.ink
                    }
                    Text {
                        text: parent.modelData
                        font: Theme.font("Outfit-Regular", Theme.fontSize.caption)
                        color: parent.index === root.step ? Theme.ink : root.secondary
                    }
                }
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            // The padding under the last field belongs to the scrolled content too.
            contentHeight: form.y + form.implicitHeight + form.y
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            clip: true

            ColumnLayout {
                id: form
                objectName: "editorForm"
                x: 24
                y: root.editor.isNew ? 16 : 20
                width: scroll.availableWidth - 48
                spacing: 20

                IconCard {
                    visible: !root.editor.isNew || root.step === 0
                    Layout.fillWidth: true
                }
                NameSection {
                    id: nameSection
                    visible: !root.editor.isNew || root.step === 0
                    Layout.fillWidth: true
                }
                PromptSection {
                    id: promptSection
                    visible: !root.editor.isNew || root.step === 1
                    Layout.fillWidth: true
                }

                // The hot key: the form's section, or the wizard's last page.
                ColumnLayout {
                    visible: !root.editor.isNew
                    Layout.fillWidth: true
                    spacing: 8
                    FieldLabel { text: qsTr("Keyboard Shortcut") }
                    Text {
                        text: qsTr("Click and press your shortcut combination")
                        font: Theme.font("Outfit-Regular", Theme.fontSize.caption)
                        color: "gray"
                    }
                    Loader {
                        active: !root.editor.isNew
                        sourceComponent: ShortcutRecorderView { objectName: "formRecorder"; recorder: root.editor.recorder }
                    }
                }
                ColumnLayout {
                    id: shortcutPage
                    objectName: "shortcutPage"
                    visible: root.editor.isNew && root.step === 2
                    Layout.fillWidth: true
                    Layout.topMargin: 32
                    Layout.bottomMargin: 32
                    spacing: 24
                    Image {
                        Layout.alignment: Qt.AlignHCenter
                        sourceSize: Qt.size(48, 48)
                        source: Theme.symbol("keyboard", Qt.rgba(Theme.brandPrimary.r, Theme.brandPrimary.g, Theme.brandPrimary.b, 0.6))
                    }
                    // Filling the width stretches the page to the form's width, so what it centres
                    // sits on the modal's middle.
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            objectName: "shortcutStepTitle"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: qsTr("Set Your Shortcut")
                            font: Theme.font("Outfit-SemiBold", Theme.fontSize.heading)
                            color: Theme.ink
                        }
                        Text {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: qsTr("Click below and press your keyboard combination")
                            font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                            color: root.secondary
                        }
                    }
                    // Built only on this step: leaving it ends a recording.
                    Loader {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 16
                        Layout.bottomMargin: 16
                        active: root.editor.isNew && root.step === 2
                        scale: 1.2
                        sourceComponent: ShortcutRecorderView { objectName: "wizardRecorder"; recorder: root.editor.recorder }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 12

            Rectangle {
                objectName: "deleteButton"
                visible: root.editor.hasDelete
                implicitWidth: Math.max(80, deleteRow.implicitWidth + 40)
                implicitHeight: deleteRow.implicitHeight + 22
                radius: Theme.cornerRadius.pill
                color: Qt.rgba(1, 0, 0, 0.1)
                Row {
                    id: deleteRow
                    anchors.centerIn: parent
                    spacing: 4
                    Image { anchors.verticalCenter: parent.verticalCenter; sourceSize: Qt.size(12, 12); source: Theme.symbol("trash", "red") }
                    Text { text: qsTr("Delete"); font.pixelSize: 13; font.weight: Font.Medium; color: "red" }
                }
                ButtonBase { anchors.fill: parent; focusRadius: parent.radius; onClicked: root.editor.requestDelete() }
            }
            CapsuleButton {
                objectName: "backButton"
                visible: root.editor.isNew && root.step > 0
                label: qsTr("Back")
                leading: "arrow.left"
                textColor: root.secondary
                fill: Theme.warmBackgroundSecondary
                outlined: false
                hPadding: 20
                onClicked: root.editor.back()
            }
            Item { Layout.fillWidth: true }
            CapsuleButton {
                objectName: "nextButton"
                visible: root.editor.isNew && root.step < 2
                readonly property bool ready: root.step === 0 ? root.editor.isNameValid : root.editor.isPromptValid
                enabled: ready
                label: qsTr("Next")
                trailing: "arrow.right"
                fill: ready ? Theme.brandPrimary : root.disabledFill
                onClicked: root.editor.next()
            }
            CapsuleButton {
                objectName: "createButton"
                visible: root.editor.isNew && root.step === 2
                enabled: root.editor.canCreate
                busy: root.editor.isSaving
                label: qsTr("Create")
                fill: root.editor.hasShortcut ? Theme.brandPrimary : root.disabledFill
                onClicked: root.editor.save()
            }
            CapsuleButton {
                objectName: "saveButton"
                visible: !root.editor.isNew
                Layout.fillWidth: true
                enabled: root.editor.canSave && !root.editor.isSaving
                busy: root.editor.isSaving
                hPadding: 20
                label: qsTr("Save")
                fill: root.editor.canSave ? Theme.brandPrimary : root.disabledFill
                onClicked: root.editor.save()
            }
        }
    }

    // The delete confirmation, over the editor only.
    Rectangle {
        objectName: "deleteConfirmation"
        anchors.fill: parent
        visible: root.editor.showDeleteConfirmation
        radius: Theme.cornerRadius.modal
        color: Qt.rgba(0, 0, 0, 0.4)
        MouseArea { anchors.fill: parent; onClicked: root.editor.cancelDelete() }
        KeyboardFocusWhile { active: parent.visible }
        Keys.onReturnPressed: root.editor.confirmDelete()
        Keys.onEnterPressed: root.editor.confirmDelete()
        Keys.onEscapePressed: root.editor.cancelDelete()
        Rectangle {
            anchors.centerIn: parent
            width: 320
            implicitHeight: confirmColumn.implicitHeight + 52
            radius: Theme.cornerRadius.large
            color: "white"
            MouseArea { anchors.fill: parent }
            ColumnLayout {
                id: confirmColumn
                anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 24; rightMargin: 24; topMargin: 28 }
                spacing: 0
                Image {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 16
                    sourceSize: Qt.size(36, 36)
                    source: Theme.symbol("exclamationmark.triangle.fill", "orange")
                }
                Text {
                    objectName: "deleteTitle"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.editor.deleteTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 24
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("This action cannot be undone.")
                    font.pixelSize: 13
                    color: root.secondary
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12
                    ConfirmButton {
                        objectName: "cancelDelete"
                        label: qsTr("Cancel")
                        textColor: root.secondary
                        color: Qt.rgba(root.secondary.r, root.secondary.g, root.secondary.b, 0.1)
                        onClicked: root.editor.cancelDelete()
                    }
                    ConfirmButton {
                        objectName: "confirmDelete"
                        label: qsTr("Delete")
                        textColor: "white"
                        color: "red"
                        onClicked: root.editor.confirmDelete()
                    }
                }
            }
        }
    }

    AlertOverlay {
        objectName: "errorAlert"
        visible: root.editor.showError
        title: qsTr("Error")
        message: root.editor.errorMessage
        AlertButton { objectName: "errorOK"; text: qsTr("OK"); onClicked: root.editor.dismissError() }
    }
}
