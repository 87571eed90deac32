/*
 * Keeps the auth state in plain members behind Qt properties and records the actions asked of it,
 * without carrying them out. A test plays the outcome itself by writing fields through set(),
 * because a direct write to a member from C++ notifies no binding. All properties but one share a
 * single change signal, so one emission refreshes every binding on them.
 */
#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>

// The auth view model's members the account screens read and call.
class FakeAuth : public QObject {
    Q_OBJECT
#define FAKE_PROPERTY(type, name) Q_PROPERTY(type name MEMBER name NOTIFY changed)
    FAKE_PROPERTY(QString, email)
    FAKE_PROPERTY(QString, password)
    FAKE_PROPERTY(QString, confirmPassword)
    FAKE_PROPERTY(bool, isSignUpMode)
    FAKE_PROPERTY(bool, isLoading)
    FAKE_PROPERTY(bool, isFormValid)
    FAKE_PROPERTY(bool, showError)
    FAKE_PROPERTY(QString, errorMessage)
    FAKE_PROPERTY(bool, showEmailConfirmationAlert)
    FAKE_PROPERTY(int, resendCooldownSeconds)
    FAKE_PROPERTY(bool, showResetPasswordSheet)
    FAKE_PROPERTY(bool, isVerifyingResetToken)
    FAKE_PROPERTY(QString, resetTokenError)
    FAKE_PROPERTY(bool, resetTokenVerified)
    FAKE_PROPERTY(QString, newPassword)
    FAKE_PROPERTY(QString, confirmNewPassword)
    FAKE_PROPERTY(bool, isUpdatingPassword)
    FAKE_PROPERTY(QString, passwordUpdateError)
    FAKE_PROPERTY(QVariant, currentUser)
    FAKE_PROPERTY(bool, resetLinkNeedsAccountSwitch)
    Q_PROPERTY(bool passwordUpdateSuccess MEMBER passwordUpdateSuccess NOTIFY passwordUpdateSuccessChanged)
#undef FAKE_PROPERTY
public:
    QString email, password, confirmPassword, errorMessage, resetTokenError, newPassword, confirmNewPassword,
        passwordUpdateError;
    bool isSignUpMode = false, isLoading = false, isFormValid = false, showError = false,
         showEmailConfirmationAlert = false, showResetPasswordSheet = false, isVerifyingResetToken = false,
         resetTokenVerified = false, isUpdatingPassword = false, passwordUpdateSuccess = false,
         resetLinkNeedsAccountSwitch = false;
    int resendCooldownSeconds = 0;
    QVariant currentUser;
    QStringList calls;

    // The name must match a declared property, or Qt would add a dynamic one and leave the member
    // as it was. The write itself notifies only when the value differs; the extra signal makes
    // bindings look again even when it does not.
    void set(const char *name, const QVariant &value)
    {
        setProperty(name, value);
        Q_EMIT changed();
    }
    Q_INVOKABLE void beginSignIn() { calls << "signIn"; }
    Q_INVOKABLE void beginSignUp() { calls << "signUp"; }
    Q_INVOKABLE void beginSignOut() { calls << "signOut"; }
    Q_INVOKABLE void beginResetPassword() { calls << "resetPassword"; }
    Q_INVOKABLE void beginResendConfirmation() { calls << "resend"; }
    Q_INVOKABLE void beginUpdatePassword() { calls << "updatePassword"; }
    // Really flips the mode, so a screen can follow it, and leaves no entry in the calls.
    Q_INVOKABLE void toggleSignUpMode() { set("isSignUpMode", !isSignUpMode); }
    Q_INVOKABLE void resetResetPasswordState() { calls << "resetState"; set("showResetPasswordSheet", false); }
Q_SIGNALS:
    void changed();
    // Kept apart so that a handler for this flag runs only when the flag itself changes, not with
    // every other field.
    void passwordUpdateSuccessChanged();
};
