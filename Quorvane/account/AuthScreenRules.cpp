/*
 * Decides what the sign-in screen and the reset sheet do and show, from values handed in on each
 * call. The free functions hold the rules and keep no state; AuthScreenModel translates them for
 * QML, turning enums into strings and empty strings into absent values. The one piece of memory is
 * the last success flag in ResetSuccessCloser, which must see each change of that flag to detect a
 * new success.
 */
#include "AuthScreenRules.h"

#include <QTextBoundaryFinder>

namespace AuthScreen {

Submit returnAction(Field field, bool isSignUpMode, bool isFormValid, bool isLoading)
{
    // Checked before the field, so a second Return during a running request cannot submit again.
    if (!isFormValid || isLoading)
        return Submit::none;
    switch (field) {
    case Field::password:
        return isSignUpMode ? Submit::none : Submit::signIn;
    case Field::confirmPassword:
        return isSignUpMode ? Submit::signUp : Submit::none;
    case Field::email:
        break;
    }
    return Submit::none;
}

bool submitEnabled(bool isFormValid, bool isLoading)
{
    return isFormValid && !isLoading;
}

QString resendLabel(int cooldownSeconds)
{
    if (cooldownSeconds != 0)
        return QStringLiteral("Resend (%1s)").arg(cooldownSeconds);
    return QStringLiteral("Resend Email");
}

QString noticeMessage(const std::optional<QString> &errorMessage)
{
    // Only an absent value gets the fallback; a present but empty string is returned as it is.
    return errorMessage.value_or(QStringLiteral("An error occurred"));
}

} // namespace AuthScreen

namespace ResetPasswordSheetRules {

Display display(bool isVerifyingResetToken, bool hasResetTokenError, bool passwordUpdateSuccess, bool resetTokenVerified)
{
    if (isVerifyingResetToken)
        return Display::verifying;
    if (hasResetTokenError)
        return Display::linkError;
    // Must come before the verified test: a successful update leaves the link verified, so both
    // flags hold and the form would hide the success page.
    if (passwordUpdateSuccess)
        return Display::success;
    if (resetTokenVerified)
        return Display::form;
    return Display::verifying;
}

int perceivedLength(const QString &text)
{
    // Counts grapheme clusters, not UTF-16 units: an "e" followed by a combining accent is 2 units
    // but counts as 1. Empty text gives -1 at once, so the count is 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool canSubmit(bool isUpdatingPassword, const QString &newPassword, const QString &confirmNewPassword)
{
    return !isUpdatingPassword && perceivedLength(newPassword) >= 6 && newPassword == confirmNewPassword;
}

} // namespace ResetPasswordSheetRules

ResetSuccessCloser::ResetSuccessCloser(Clock *clock, std::function<void()> close, std::function<void()> announce,
                                       QObject *parent)
    : QObject(parent), m_clock(clock), m_close(std::move(close)), m_announce(std::move(announce))
{
}

void ResetSuccessCloser::observe(bool passwordUpdateSuccess)
{
    // Only a change from false to true counts. The values false, true, true, false, true schedule
    // two closes, not three, so a repeated notification of the same success is harmless.
    const bool rose = passwordUpdateSuccess && !m_last;
    m_last = passwordUpdateSuccess;
    if (!rose)
        return;
    // No context object: the close outlives the sheet that asked for it.
    m_clock->schedule(delay, m_clock, [close = m_close, announce = m_announce] {
        // Works on copies of both callbacks, so it does not need this object to exist when the
        // delay ends. The sheet closes before the success is announced.
        close();
        announce();
    });
}

AuthScreenModel::AuthScreenModel(Clock *clock, std::function<void()> close, std::function<void()> announce,
                                 QObject *parent)
    : QObject(parent), m_closer(clock, std::move(close), std::move(announce))
{
}

QString AuthScreenModel::returnAction(int field, bool isSignUpMode, bool isFormValid, bool isLoading) const
{
    // QML passes a plain int; a value that is neither password field is treated as the email
    // field, which never submits.
    const auto f = field == PasswordField          ? AuthScreen::Field::password
                   : field == ConfirmPasswordField ? AuthScreen::Field::confirmPassword
                                                   : AuthScreen::Field::email;
    switch (AuthScreen::returnAction(f, isSignUpMode, isFormValid, isLoading)) {
    case AuthScreen::Submit::signIn:
        return QStringLiteral("signIn");
    case AuthScreen::Submit::signUp:
        return QStringLiteral("signUp");
    case AuthScreen::Submit::none:
        break;
    }
    return {};
}

QString AuthScreenModel::noticeMessage(const QString &errorMessage) const
{
    // QML hands in an empty string for "no message", which must become nullopt or the fallback
    // text would never appear.
    return AuthScreen::noticeMessage(errorMessage.isEmpty() ? std::nullopt : std::optional<QString>(errorMessage));
}

QString AuthScreenModel::resetDisplay(bool isVerifying, const QString &resetTokenError, bool success, bool verified) const
{
    switch (ResetPasswordSheetRules::display(isVerifying, !resetTokenError.isEmpty(), success, verified)) {
    case ResetPasswordSheetRules::Display::verifying:
        return QStringLiteral("verifying");
    case ResetPasswordSheetRules::Display::linkError:
        return QStringLiteral("linkError");
    case ResetPasswordSheetRules::Display::success:
        return QStringLiteral("success");
    case ResetPasswordSheetRules::Display::form:
        break;
    }
    return QStringLiteral("form");
}
