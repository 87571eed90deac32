import QtQuick
import QtQuick.Layouts
import Quorvane

// Choosing a new password after following a reset link. auth is the AuthViewModel; screen its
// AuthScreenModel (which display shows, whether the form can be sent, the delayed close).
Rectangle {
    id: root
    objectName: "resetPasswordSheet"
    required property var auth
    required property var screen

    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    readonly property string display: screen.resetDisplay(auth.isVerifyingResetToken, auth.resetTokenError,
                                                           auth.passwordUpdateSuccess, auth.resetTokenVerified)
    readonly property bool canSubmit: screen.canSubmitReset(auth.isUpdatingPassword, auth.newPassword,
                                                            auth.confirmNewPassword)

    width: 420
    implicitHeight: column.implicitHeight + 64
    color: Theme.warmBackgroundSecondary
    radius: 12

    // Escape is the sheet's Cancel (or Close), where it has one.
    KeyboardFocusWhile { active: root.visible }
    Keys.onEscapePressed: {
        if (root.display === "form" || root.display === "linkError")
            root.auth.resetResetPasswordState()
    }

    Connections {
        target: root.auth
        function onPasswordUpdateSuccessChanged() { root.screen.observeResetSuccess(root.auth.passwordUpdateSuccess) }
    }

    component FieldLabel: Text {
        font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodySmall)
        color: root.secondary
    }

    ColumnLayout {
        id: column
        x: 32
        y: 32
        width: parent.width - 64
        spacing: 24

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            Image {
                Layout.alignment: Qt.AlignHCenter
                sourceSize: Qt.size(40, 40)
                source: Theme.symbol("lock.rotation", Theme.brandPrimary)
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Reset Password")
                font: Theme.font("Outfit-Bold", Theme.fontSize.modalTitle)
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Choose a new password for your account.")
                font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                color: root.secondary
            }
        }

        ColumnLayout {
            objectName: "verifyingDisplay"
            visible: root.display === "verifying"
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.bottomMargin: 24
            spacing: 16
            BusySpinner { Layout.alignment: Qt.AlignHCenter; size: 22; color: root.secondary }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Verifying reset link…")
                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                color: root.secondary
            }
        }

        ColumnLayout {
            objectName: "linkErrorDisplay"
            visible: root.display === "linkError"
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 16
            Image {
                Layout.alignment: Qt.AlignHCenter
                sourceSize: Qt.size(32, 32)
                source: Theme.symbol("exclamationmark.triangle.fill", "red")
            }
            Text {
                objectName: "linkErrorText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.auth.resetTokenError
                textFormat: Text.PlainText
                font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                color: root.secondary
            }
            TextButtonStyle {
                objectName: "closeButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Close")
                color: Theme.brandPrimary
                font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodySmall)
                onClicked: root.auth.resetResetPasswordState()
            }
        }

        ColumnLayout {
            objectName: "successDisplay"
            visible: root.display === "success"
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 16
            Image {
                Layout.alignment: Qt.AlignHCenter
                sourceSize: Qt.size(40, 40)
                source: Theme.symbol("checkmark.circle.fill", Theme.brandPrimary)
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Password updated!")
                font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodyLarge)
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("You can now use your new password to sign in.")
                font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                color: root.secondary
            }
        }

        ColumnLayout {
            objectName: "passwordForm"
            visible: root.display === "form"
            Layout.fillWidth: true
            spacing: 16
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                FieldLabel { text: qsTr("New password") }
                AuthField {
                    objectName: "newPasswordField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("At least 6 characters")
                    echoMode: TextInput.Password
                    text: root.auth.newPassword
                    onTextEdited: root.auth.newPassword = text
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                FieldLabel { text: qsTr("Confirm password") }
                AuthField {
                    objectName: "confirmNewPasswordField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Re-enter your password")
                    echoMode: TextInput.Password
                    text: root.auth.confirmNewPassword
                    onTextEdited: root.auth.confirmNewPassword = text
                    onAccepted: if (root.canSubmit) root.auth.beginUpdatePassword()
                }
            }
            Text {
                objectName: "passwordUpdateError"
                visible: root.auth.passwordUpdateError !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: root.auth.passwordUpdateError
                textFormat: Text.PlainText
                font: Theme.font("Outfit-Regular", Theme.fontSize.caption)
                color: "red"
            }
            BrandSubmitButton {
                objectName: "updatePasswordButton"
                Layout.fillWidth: true
                text: qsTr("Update Password")
                busy: root.auth.isUpdatingPassword
                enabled: root.canSubmit
                onClicked: root.auth.beginUpdatePassword()
            }
            TextButtonStyle {
                objectName: "cancelButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Cancel")
                color: root.secondary
                font: Theme.font("Outfit-Medium", Theme.fontSize.bodySmall)
                onClicked: root.auth.resetResetPasswordState()
            }
        }
    }
}
