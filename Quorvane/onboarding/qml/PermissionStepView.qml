import QtQuick
import QtQuick.Layouts
import Quorvane

// Step 1: how Quorvane reaches other applications' text (simulated key presses, which an X11
// session allows) and the check's state. Where the session does not allow them, an explanation
// says what is needed and the user may go on.
Item {
    id: root
    objectName: "permissionStep"
    required property var viewModel
    signal continued()
    readonly property Item defaultButton: root.viewModel.isGranted ? continueButton : continueAnyway

    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    readonly property color green: Theme.success

    implicitHeight: content.implicitHeight + 32

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 16
        anchors.bottomMargin: 16
        spacing: 16

        StepBadge {
            Layout.alignment: Qt.AlignHCenter
            diameter: 64
            symbolSize: 28
            source: Theme.symbol("hand.raised.fill", Theme.brandPrimary)
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Accessibility Permission")
            textFormat: Text.PlainText
            font: Theme.font("Outfit-Bold", Theme.fontSize.title)
            color: Theme.ink
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Quorvane reads and improves your text when you press a shortcut, by pressing the copy and paste keys for you.")
            textFormat: Text.PlainText
            font: Theme.font("Outfit-Regular", Theme.fontSize.body)
            color: Theme.inkSecondary
        }
        Rectangle {
            objectName: "instructionCard"
            visible: root.viewModel.canBeTrusted
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            implicitHeight: rows.implicitHeight + 24
            radius: Theme.cornerRadius.large
            color: Theme.warmBackgroundSecondary
            ColumnLayout {
                id: rows
                anchors.fill: parent
                anchors.margins: 12
                spacing: 0
                PermissionStepRow { Layout.fillWidth: true; stepNumber: 1; text: qsTr("Select text in any app and press a shortcut") }
                PermissionStepRow { Layout.fillWidth: true; stepNumber: 2; text: qsTr("Quorvane copies it and pastes the result with simulated key presses") }
                PermissionStepRow { Layout.fillWidth: true; stepNumber: 3; text: qsTr("An X11 (Xorg) session allows them: there is nothing to switch on"); isLast: true }
            }
        }
        Rectangle {
            objectName: "sessionExplanation"
            visible: !root.viewModel.canBeTrusted
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            implicitHeight: explanation.implicitHeight + 24
            radius: Theme.cornerRadius.large
            color: Theme.warmBackgroundSecondary
            Text {
                id: explanation
                anchors.fill: parent
                anchors.margins: 12
                wrapMode: Text.Wrap
                text: qsTr("Quorvane reads and replaces text with synthetic key presses, which this session does not allow. Log in to an X11 (Xorg) session to use the shortcuts.")
                textFormat: Text.PlainText
                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                color: Theme.ink
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            implicitHeight: privacy.implicitHeight + 20
            radius: Theme.cornerRadius.large
            color: Qt.rgba(root.green.r, root.green.g, root.green.b, 0.1)
            RowLayout {
                id: privacy
                anchors.fill: parent
                anchors.margins: 10
                spacing: 10
                Image {
                    source: Theme.symbol("shield.checkered", root.green)
                    sourceSize: Qt.size(18, 18)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Text {
                        text: qsTr("Privacy note")
                        textFormat: Text.PlainText
                        font: Theme.font("Outfit-SemiBold", Theme.fontSize.body)
                        color: Theme.ink
                    }
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: qsTr("Text is only sent when you trigger a shortcut. Nothing is stored.")
                        textFormat: Text.PlainText
                        font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                        color: Theme.inkSecondary
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }

        // Waiting.
        ColumnLayout {
            visible: !root.viewModel.isGranted
            Layout.alignment: Qt.AlignHCenter
            Layout.fillHeight: false
            spacing: 12
            ArrowButton {
                id: continueAnyway
                objectName: "continueAnywayButton"
                visible: !root.viewModel.canBeTrusted
                text: qsTr("Continue anyway")
                onClicked: root.continued()
            }
            Row {
                visible: root.viewModel.canBeTrusted
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                BusySpinner {
                    objectName: "checkingSpinner"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.viewModel.isChecking
                    color: root.secondary
                    scale: 0.8
                }
                Image {
                    objectName: "waitingClock"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !root.viewModel.isChecking
                    source: Theme.symbol("clock", root.secondary)
                    sourceSize: Qt.size(14, 14)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Checking this session...")
                    textFormat: Text.PlainText
                    font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                    color: root.secondary
                }
            }
            TextButtonStyle {
                objectName: "refreshButton"
                visible: root.viewModel.canBeTrusted
                Layout.alignment: Qt.AlignHCenter
                color: Theme.brandPrimary
                text: qsTr("Refresh")
                onClicked: root.viewModel.checkPermission()
            }
        }

        // Granted.
        ColumnLayout {
            visible: root.viewModel.isGranted
            Layout.alignment: Qt.AlignHCenter
            Layout.fillHeight: false
            spacing: 12
            Row {
                objectName: "grantedLine"
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: Theme.symbol("checkmark.circle.fill", root.green)
                    sourceSize: Qt.size(16, 16)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Permission granted!")
                    textFormat: Text.PlainText
                    font: Theme.font("Outfit-Medium", Theme.fontSize.body)
                    color: root.green
                }
            }
            ArrowButton {
                id: continueButton
                objectName: "continueButton"
                text: qsTr("Continue")
                onClicked: root.continued()
            }
        }
        Item { Layout.preferredHeight: 16 }
    }
}
