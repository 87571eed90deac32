#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The decisions of the sign-in screen and the reset-password sheet, apart from how they are drawn.
namespace AuthScreen {
enum class Field { email, password, confirmPassword };
enum class Submit { none, signIn, signUp };

// Return in a field: the password field signs in (never in sign-up mode), the confirmation field
// signs up; only a valid form that is not already loading submits. The e-mail field never does.
Submit returnAction(Field field, bool isSignUpMode, bool isFormValid, bool isLoading);
bool submitEnabled(bool isFormValid, bool isLoading);
// "Resend (42s)" while the cooldown runs, "Resend Email" at 0.
QString resendLabel(int cooldownSeconds);
QString noticeMessage(const std::optional<QString> &errorMessage);
} // namespace AuthScreen

namespace ResetPasswordSheetRules {
enum class Display { verifying, linkError, success, form };

// The first that holds wins: verifying, a link error, success, a verified link; else verifying.
Display display(bool isVerifyingResetToken, bool hasResetTokenError, bool passwordUpdateSuccess, bool resetTokenVerified);
// Not updating, at least 6 user-perceived characters, and both entries exactly equal.
bool canSubmit(bool isUpdatingPassword, const QString &newPassword, const QString &confirmNewPassword);
int perceivedLength(const QString &text);
} // namespace ResetPasswordSheetRules

// Closes the reset sheet 1.8 s after the update succeeded, then announces it. Once scheduled it
// runs whether or not the sheet is still shown.
class ResetSuccessCloser : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration delay{1800};

    ResetSuccessCloser(Clock *clock, std::function<void()> close, std::function<void()> announce,
                       QObject *parent = nullptr);
    // Feed every value of the success flag; a change to true schedules the close.
    void observe(bool passwordUpdateSuccess);

private:
    Clock *m_clock;
    std::function<void()> m_close, m_announce;
    bool m_last = false;
};

// The rules above for the sign-in screen, the reset sheet and the account page in QML, which
// hand in the auth view model's values. close and announce finish a successful reset.
class AuthScreenModel : public QObject {
    Q_OBJECT
public:
    enum Field { EmailField, PasswordField, ConfirmPasswordField };
    Q_ENUM(Field)

    AuthScreenModel(Clock *clock, std::function<void()> close, std::function<void()> announce,
                    QObject *parent = nullptr);

    // "signIn", "signUp" or "" for Return in a field.
    Q_INVOKABLE QString returnAction(int field, bool isSignUpMode, bool isFormValid, bool isLoading) const;
    Q_INVOKABLE bool submitEnabled(bool isFormValid, bool isLoading) const { return AuthScreen::submitEnabled(isFormValid, isLoading); }
    Q_INVOKABLE QString resendLabel(int cooldownSeconds) const { return AuthScreen::resendLabel(cooldownSeconds); }
    Q_INVOKABLE QString noticeMessage(const QString &errorMessage) const;
    // "verifying", "linkError", "success" or "form".
    Q_INVOKABLE QString resetDisplay(bool isVerifying, const QString &resetTokenError, bool success, bool verified) const;
    Q_INVOKABLE bool canSubmitReset(bool isUpdating, const QString &newPassword, const QString &confirm) const
    {
        return ResetPasswordSheetRules::canSubmit(isUpdating, newPassword, confirm);
    }
    // The account page's two lines: the address, or "User" / "No email" without one.
    Q_INVOKABLE QString userTitle(const QString &email) const { return email.isEmpty() ? QStringLiteral("User") : email; }
    Q_INVOKABLE QString userSubtitle(const QString &email) const { return email.isEmpty() ? QStringLiteral("No email") : email; }
    Q_INVOKABLE void observeResetSuccess(bool passwordUpdateSuccess) { m_closer.observe(passwordUpdateSuccess); }

private:
    ResetSuccessCloser m_closer;
};
