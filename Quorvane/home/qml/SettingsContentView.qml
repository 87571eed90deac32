import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The Settings page: General switches, Permissions, Legal links and About. Its model (a new
// SettingsViewModel each time the page is shown) does every change; the permissions are asked
// once, when the page is built.
PageScaffold {
    id: page

    required property QtObject home
    required property QtObject viewModel
    readonly property bool accessibilityGranted: viewModel ? viewModel.accessibilityGranted() : false
    readonly property bool microphoneGranted: viewModel ? viewModel.microphoneGranted() : false

    objectName: "settingsPage"
    title: "Settings"
    spacing: 20

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        SectionHeader { title: "General" }
        Repeater {
            model: [
                { key: "launchAtLogin", title: "Launch at Login", subtitle: "Start Quorvane when you log in", icon: "power" },
                { key: "soundEnabled", title: "Sound Feedback", subtitle: "Play sound when text is improved", icon: "speaker.wave.2" },
                { key: "preserveFormattingEnabled", title: "Preserve Formatting", subtitle: "Keep HTML formatting from web editors (BETA)", icon: "textformat" }
            ]
            Card {
                required property var modelData
                Layout.fillWidth: true
                implicitHeight: toggleRow.implicitHeight
                SettingsToggleRow {
                    id: toggleRow
                    objectName: modelData.key + "Row"
                    anchors.fill: parent
                    icon: modelData.icon
                    title: modelData.title
                    subtitle: modelData.subtitle
                    isOn: page.viewModel ? page.viewModel[modelData.key] : false
                    onToggled: (on) => { page.viewModel[modelData.key] = on }
                }
            }
        }
        Card {
            Layout.fillWidth: true
            implicitHeight: pttRow.implicitHeight
            SettingsRow {
                id: pttRow
                objectName: "pushToTalkRow"
                anchors.fill: parent
                icon: "keyboard.badge.ellipsis"
                title: "Push-to-Talk Key"
                subtitle: "Hold it to dictate; README says how to change it"
                Text {
                    objectName: "pushToTalkKey"
                    text: page.viewModel ? page.viewModel.pushToTalkKeyName : ""
                    textFormat: Text.PlainText
                    font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodySmall)
                    color: Theme.inkSecondary
                }
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        SectionHeader { title: "Permissions" }
        Card {
            Layout.fillWidth: true
            implicitHeight: permissions.implicitHeight
            ColumnLayout {
                id: permissions
                anchors { left: parent.left; right: parent.right }
                spacing: 0
                PermissionRow {
                    objectName: "accessibilityRow"
                    icon: "hand.raised"
                    title: "Accessibility Access"
                    subtitle: "Required to read and write text"
                    granted: page.accessibilityGranted
                    onGrant: page.viewModel.openAccessibilitySettings()
                }
                PermissionHelp {
                    objectName: "accessibilityHelp"
                    text: page.viewModel ? page.viewModel.accessibilityHelp : ""
                }
                RowDivider {}
                PermissionRow {
                    objectName: "microphoneRow"
                    icon: "mic"
                    title: "Microphone Access"
                    subtitle: "Required for voice input"
                    granted: page.microphoneGranted
                    onGrant: page.viewModel.openMicrophoneSettings()
                }
                PermissionHelp {
                    objectName: "microphoneHelp"
                    text: page.viewModel ? page.viewModel.microphoneHelp : ""
                }
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        SectionHeader { title: "Legal" }
        Card {
            Layout.fillWidth: true
            implicitHeight: legal.implicitHeight
            ColumnLayout {
                id: legal
                anchors { left: parent.left; right: parent.right }
                spacing: 0
                LinkRow {
                    objectName: "privacyLink"
                    icon: "hand.raised"
                    title: "Privacy Policy"
                    onActivated: page.home.openPrivacyPolicy()
                }
                RowDivider {}
                LinkRow {
                    objectName: "termsLink"
                    icon: "doc.text"
                    title: "Terms and Conditions"
                    onActivated: page.home.openTerms()
                }
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        SectionHeader { title: "About" }
        Card {
            Layout.fillWidth: true
            implicitHeight: about.implicitHeight + 32
            RowLayout {
                id: about
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
                spacing: 16
                Image {
                    objectName: "aboutLogo"
                    Layout.preferredWidth: 48
                    Layout.preferredHeight: 48
                    sourceSize: Qt.size(48, 48)
                    fillMode: Image.PreserveAspectFit
                    source: "qrc:/images/Logo.svg"
                }
                ColumnLayout {
                    spacing: 4
                    Text {
                        objectName: "productName"
                        text: "Quorvane"
                        textFormat: Text.PlainText
                        font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodyLarge)
                        color: Theme.ink
                    }
                    Text {
                        objectName: "versionLine"
                        text: "Version " + page.home.appVersion
                        textFormat: Text.PlainText
                        font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                        color: Theme.inkSecondary
                    }
                }
                // Keeps the name and version beside the logo: without a part that grows, the row
                // would spread its spare width between them.
                Item { Layout.fillWidth: true }
            }
        }
        Card {
            Layout.fillWidth: true
            implicitHeight: updates.implicitHeight
            SettingsRow {
                id: updates
                objectName: "updatesRow"
                anchors.fill: parent
                icon: "arrow.triangle.2.circlepath"
                title: "Check for Updates"
                Button {
                    objectName: "checkNow"
                    text: "Check Now"
                    onClicked: page.home.checkForUpdates()
                }
            }
        }
    }
}
