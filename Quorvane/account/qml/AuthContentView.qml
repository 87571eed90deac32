import QtQuick
import QtQuick.Layouts
import Quorvane

// Signing in and creating an account, in one card. auth is the AuthViewModel; screen its
// AuthScreenModel (what Return does, the resend label, the notice text).
Rectangle {
    id: root
    objectName: "authContentView"
    required property var auth
    required property var screen
    property string appVersion: Qt.application.version

    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    color: Theme.warmBackground

    function submitReturn(field) {
        const action = screen.returnAction(field, auth.isSignUpMode, auth.isFormValid, auth.isLoading)
        if (action === "signIn")
            auth.beginSignIn()
        else if (action === "signUp")
            auth.beginSignUp()
    }

    component FieldLabel: Text {
        font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodySmall)
        color: root.secondary
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Item { Layout.fillHeight: true }

        Rectangle {
            objectName: "authCard"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 400
            implicitHeight: card.implicitHeight + 64
            radius: Theme.cornerRadius.large
            color: Theme.warmBackgroundSecondary

            StackedShadow {
                objectName: "authCardShadow"
                anchors.fill: parent
                z: -1
                cornerRadius: parent.radius
                color: Qt.rgba(0, 0, 0, 0.08)
                radius: 8
                offsetY: 2
            }

            ColumnLayout {
                id: card
                x: 32
                y: 32
                width: parent.width - 64
                spacing: 24

                ColumnLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12
                    Image {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 64
                        Layout.preferredHeight: 64
                        sourceSize: Qt.size(64, 64)
                        source: "qrc:/images/Logo.svg"
                    }
                    ColumnLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 4
                        Text {
                            objectName: "authTitle"
                            Layout.alignment: Qt.AlignHCenter
                            text: root.auth.isSignUpMode ? qsTr("Create Account") : qsTr("Sign In")
                            font: Theme.font("Outfit-Bold", Theme.fontSize.title)
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTr("Sign in to use Quorvane")
                            font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                            color: root.secondary
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        FieldLabel { text: qsTr("Email") }
                        AuthField {
                            objectName: "emailField"
                            Layout.fillWidth: true
                            placeholderText: "you@example.com"
                            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                            text: root.auth.email
                            onTextEdited: root.auth.email = text
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        FieldLabel { text: qsTr("Password") }
                        AuthField {
                            objectName: "passwordField"
                            Layout.fillWidth: true
                            placeholderText: qsTr("Enter your password")
                            echoMode: TextInput.Password
                            text: root.auth.password
                            onTextEdited: root.auth.password = text
                            onAccepted: root.submitReturn(1) // the password field
                        }
                    }
                    // Sign-up only: fades in while sliding down from behind the password group, and back.
                    Item {
                        id: confirmSlot
                        objectName: "confirmGroup"
                        Layout.fillWidth: true
                        Layout.preferredHeight: confirmGroup.implicitHeight * Math.min(shown, 1)
                        // 0 hidden, 1 shown; springs between the two on a change of mode.
                        property real shown: root.auth.isSignUpMode ? 1 : 0
                        Behavior on shown { SpringAnimation { spring: Theme.appSpring.spring; damping: Theme.appSpring.damping; epsilon: 0.005 } }
                        visible: root.auth.isSignUpMode || shown > 0.005
                        clip: true
                        ColumnLayout {
                            id: confirmGroup
                            width: parent.width
                            y: -(1 - Math.min(confirmSlot.shown, 1)) * implicitHeight
                            opacity: Math.max(0, Math.min(confirmSlot.shown, 1))
                            spacing: 6
                            FieldLabel { text: qsTr("Confirm Password") }
                            AuthField {
                                objectName: "confirmPasswordField"
                                Layout.fillWidth: true
                                placeholderText: qsTr("Confirm your password")
                                echoMode: TextInput.Password
                                text: root.auth.confirmPassword
                                onTextEdited: root.auth.confirmPassword = text
                                onAccepted: root.submitReturn(2) // the confirmation field
                            }
                        }
                    }
                }

                BrandSubmitButton {
                    objectName: "submitButton"
                    Layout.fillWidth: true
                    text: root.auth.isSignUpMode ? "Sign Up" : "Sign In"
                    busy: root.auth.isLoading
                    enabled: root.screen.submitEnabled(root.auth.isFormValid, root.auth.isLoading)
                    onClicked: root.auth.isSignUpMode ? root.auth.beginSignUp() : root.auth.beginSignIn()
                }

                ColumnLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12
                    TextButtonStyle {
                        objectName: "modeLink"
                        Layout.alignment: Qt.AlignHCenter
                        text: root.auth.isSignUpMode ? qsTr("Already have an account? Sign In")
                                                     : qsTr("Don't have an account? Sign Up")
                        color: Theme.brandPrimary
                        font: Theme.font("Outfit-Medium", Theme.fontSize.bodySmall)
                        onClicked: root.auth.toggleSignUpMode()
                    }
                    TextButtonStyle {
                        objectName: "forgotPassword"
                        Layout.alignment: Qt.AlignHCenter
                        visible: !root.auth.isSignUpMode
                        text: qsTr("Forgot Password?")
                        color: root.secondary
                        font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                        onClicked: root.auth.beginResetPassword()
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        Text {
            objectName: "versionLine"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
            text: "v" + root.appVersion
            font: Theme.font("Outfit-Regular", Theme.fontSize.caption)
            color: Qt.rgba(0, 0, 0, 0.35)
        }
    }

    AlertOverlay {
        objectName: "noticeAlert"
        visible: root.auth.showError
        title: qsTr("Notice")
        message: root.screen.noticeMessage(root.auth.errorMessage)
        AlertButton {
            text: qsTr("OK")
            onClicked: {
                root.auth.errorMessage = ""
                root.auth.showError = false
            }
        }
    }

    AlertOverlay {
        objectName: "confirmEmailAlert"
        visible: root.auth.showEmailConfirmationAlert
        title: qsTr("Confirm Your Email")
        message: qsTr("Please check your email to confirm your account. If you didn't receive it, tap 'Resend Email'.")
        AlertButton {
            text: qsTr("OK")
            isDefault: true
            isCancel: true
            onClicked: root.auth.showEmailConfirmationAlert = false
        }
        AlertButton {
            objectName: "resendButton"
            text: root.screen.resendLabel(root.auth.resendCooldownSeconds)
            enabled: root.auth.resendCooldownSeconds === 0
            onClicked: root.auth.beginResendConfirmation()
        }
    }

    // The reset-password sheet: opened by a reset link, closed only by the sheet itself.
    Rectangle {
        objectName: "resetSheetOverlay"
        anchors.fill: parent
        z: 1500
        visible: root.auth.showResetPasswordSheet
        color: Qt.rgba(0, 0, 0, 0.3)
        MouseArea { anchors.fill: parent }
        Loader {
            anchors.centerIn: parent
            active: parent.visible
            sourceComponent: ResetPasswordSheet { auth: root.auth; screen: root.screen }
        }
    }
}
