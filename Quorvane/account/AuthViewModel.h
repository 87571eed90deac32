#pragma once

#include "User.h"
#include "UserProfile.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

class Analytics;
class Clock;
class AccountServiceProtocol;
class UserProfileServiceProtocol;

// The application's one account state, and everything the sign-in screen, the reset-password
// sheet and the account page show. Operations never throw: they turn the services' outcomes into
// field assignments in a fixed order. Lives on the main thread.
//
// C++ awaits the operations (checkAuthState, signIn, ...); views call the Q_INVOKABLE begin...
// forms, which start the same operation and return at once.
class AuthViewModel : public QObject {
    Q_OBJECT
public:
    enum class AuthState { unknown, authenticated, unauthenticated };
    Q_ENUM(AuthState)

    Q_PROPERTY(AuthState authState READ authState NOTIFY authStateChanged)
    // A User (id, email) or null.
    Q_PROPERTY(QVariant currentUser READ currentUserValue NOTIFY currentUserChanged)
    // A UserProfile (hasCompletedOnboarding, ...) or null.
    Q_PROPERTY(QVariant userProfile READ userProfileValue NOTIFY userProfileChanged)
    Q_PROPERTY(bool isFormValid READ isFormValid NOTIFY isFormValidChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY confirmPasswordChanged)
    Q_PROPERTY(bool isSignUpMode READ isSignUpMode WRITE setIsSignUpMode NOTIFY isSignUpModeChanged)
    Q_PROPERTY(bool showError READ showError WRITE setShowError NOTIFY showErrorChanged)
    Q_PROPERTY(bool showEmailConfirmationAlert READ showEmailConfirmationAlert WRITE setShowEmailConfirmationAlert NOTIFY showEmailConfirmationAlertChanged)
    Q_PROPERTY(int resendCooldownSeconds READ resendCooldownSeconds NOTIFY resendCooldownSecondsChanged)
    Q_PROPERTY(bool showResetPasswordSheet READ showResetPasswordSheet WRITE setShowResetPasswordSheet NOTIFY showResetPasswordSheetChanged)
    Q_PROPERTY(bool isVerifyingResetToken READ isVerifyingResetToken NOTIFY isVerifyingResetTokenChanged)
    Q_PROPERTY(bool resetTokenVerified READ resetTokenVerified NOTIFY resetTokenVerifiedChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY newPasswordChanged)
    Q_PROPERTY(QString confirmNewPassword READ confirmNewPassword WRITE setConfirmNewPassword NOTIFY confirmNewPasswordChanged)
    Q_PROPERTY(bool isUpdatingPassword READ isUpdatingPassword NOTIFY isUpdatingPasswordChanged)
    Q_PROPERTY(bool passwordUpdateSuccess READ passwordUpdateSuccess NOTIFY passwordUpdateSuccessChanged)
    Q_PROPERTY(bool resetLinkNeedsAccountSwitch READ resetLinkNeedsAccountSwitch NOTIFY resetLinkNeedsAccountSwitchChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText WRITE setErrorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString resetTokenError READ resetTokenErrorText WRITE setResetTokenErrorText NOTIFY resetTokenErrorChanged)
    Q_PROPERTY(QString passwordUpdateError READ passwordUpdateErrorText WRITE setPasswordUpdateErrorText NOTIFY passwordUpdateErrorChanged)

    static constexpr int resendCooldownLength = 60;
    static constexpr int minimumPasswordLength = 6;

    // Nothing starts here: no request, no timer.
    AuthViewModel(AccountServiceProtocol *accountService, UserProfileServiceProtocol *profileService, Clock *clock,
                  Analytics *analytics, QObject *parent = nullptr);
    ~AuthViewModel() override;
    // Built on first use from the shared account and profile services; follows the session owner
    // (a refused renewal signs the interface out).
    static AuthViewModel &shared();

    AccountServiceProtocol *accountService() const { return m_accountService; }
    // Why this start began on the default settings (the settings file could not be read), or empty.
    // A check that ends signed out says it on the sign-in screen, not that a stored sign-in was for
    // another server (the defaults' server is the cause), until someone signs in; one that finds a
    // user hands it once to sayElsewhere instead.
    void setSettingsNotice(const QString &notice, std::function<void(const QString &)> sayElsewhere)
    {
        m_settingsNotice = notice;
        m_sayElsewhere = std::move(sayElsewhere);
    }
    UserProfileServiceProtocol *profileService() const { return m_profileService; }

    AuthState authState() const { return m_authState; }
    std::optional<User> currentUser() const { return m_currentUser; }
    std::optional<UserProfile> userProfile() const { return m_userProfile; }
    QVariant currentUserValue() const;
    QVariant userProfileValue() const;
    bool isFormValid() const;
    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool value);
    QString email() const { return m_email; }
    void setEmail(const QString &value);
    QString password() const { return m_password; }
    void setPassword(const QString &value);
    QString confirmPassword() const { return m_confirmPassword; }
    void setConfirmPassword(const QString &value);
    bool isSignUpMode() const { return m_isSignUpMode; }
    void setIsSignUpMode(bool value);
    bool showError() const { return m_showError; }
    void setShowError(bool value);
    bool showEmailConfirmationAlert() const { return m_showEmailConfirmationAlert; }
    void setShowEmailConfirmationAlert(bool value);
    int resendCooldownSeconds() const { return m_resendCooldownSeconds; }
    void setResendCooldownSeconds(int value);
    bool showResetPasswordSheet() const { return m_showResetPasswordSheet; }
    void setShowResetPasswordSheet(bool value);
    bool isVerifyingResetToken() const { return m_isVerifyingResetToken; }
    void setIsVerifyingResetToken(bool value);
    bool resetTokenVerified() const { return m_resetTokenVerified; }
    void setResetTokenVerified(bool value);
    QString newPassword() const { return m_newPassword; }
    void setNewPassword(const QString &value);
    QString confirmNewPassword() const { return m_confirmNewPassword; }
    void setConfirmNewPassword(const QString &value);
    bool isUpdatingPassword() const { return m_isUpdatingPassword; }
    void setIsUpdatingPassword(bool value);
    bool passwordUpdateSuccess() const { return m_passwordUpdateSuccess; }
    void setPasswordUpdateSuccess(bool value);
    bool resetLinkNeedsAccountSwitch() const { return m_resetLinkNeedsAccountSwitch; }
    void setResetLinkNeedsAccountSwitch(bool value);
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setErrorMessage(std::optional<QString> value);
    // From a view: an empty text clears it.
    void setErrorMessageText(const QString &value) { setErrorMessage(value.isEmpty() ? std::nullopt : std::optional<QString>(value)); }
    std::optional<QString> resetTokenError() const { return m_resetTokenError; }
    QString resetTokenErrorText() const { return m_resetTokenError.value_or(QString()); }
    void setResetTokenError(std::optional<QString> value);
    // From a view: an empty text clears it.
    void setResetTokenErrorText(const QString &value) { setResetTokenError(value.isEmpty() ? std::nullopt : std::optional<QString>(value)); }
    std::optional<QString> passwordUpdateError() const { return m_passwordUpdateError; }
    QString passwordUpdateErrorText() const { return m_passwordUpdateError.value_or(QString()); }
    void setPasswordUpdateError(std::optional<QString> value);
    // From a view: an empty text clears it.
    void setPasswordUpdateErrorText(const QString &value) { setPasswordUpdateError(value.isEmpty() ? std::nullopt : std::optional<QString>(value)); }

    // Restores the stored session (shared with any restore in flight), fetches the profile, and
    // only then sets authState.
    QCoro::Task<void> checkAuthState();
    QCoro::Task<void> signIn();
    QCoro::Task<void> signUp();
    QCoro::Task<void> signOut();
    QCoro::Task<void> refreshProfile();
    QCoro::Task<void> completeOnboarding();
    QCoro::Task<void> resetPassword();
    QCoro::Task<void> resendConfirmation();
    QCoro::Task<void> updatePassword();

    Q_INVOKABLE void beginCheckAuthState();
    Q_INVOKABLE void beginSignIn();
    Q_INVOKABLE void beginSignUp();
    Q_INVOKABLE void beginSignOut();
    Q_INVOKABLE void beginRefreshProfile();
    Q_INVOKABLE void beginCompleteOnboarding();
    Q_INVOKABLE void beginResetPassword();
    Q_INVOKABLE void beginResendConfirmation();
    Q_INVOKABLE void beginUpdatePassword();

    Q_INVOKABLE void clearForm();
    Q_INVOKABLE void toggleSignUpMode();
    Q_INVOKABLE void startResendCooldown();
    // A reset-password link (its token_hash). Any page or program can open one, so it is verified
    // only while nobody is signed in; otherwise resetLinkNeedsAccountSwitch asks the user first.
    // A hash that is not a plausible token is refused without asking the server, as the server
    // would refuse it.
    Q_INVOKABLE void handleResetPasswordDeepLink(const QString &tokenHash);
    // The user agreed to leave the signed-in account for the link: sign out, then verify.
    Q_INVOKABLE void confirmResetLinkAccountSwitch();
    Q_INVOKABLE void cancelResetLinkAccountSwitch();
    // Closes the sheet; the reset is over and its recovery session is dropped.
    Q_INVOKABLE void resetResetPasswordState();
    // The reset sheet is open, or a verification or password update is still running: restores
    // leave the account state alone.
    bool isResetUnderway() const;

    // A token hash of URL-safe characters and plausible length.
    static bool isPlausibleTokenHash(const QString &tokenHash);
    // E-mail as used: spaces and tabs trimmed at both ends, line breaks kept.
    static QString trimmedEmail(const QString &email);

public Q_SLOTS:
    // The session owner ended the session (Sign Out, or a refused renewal): show the signed-out
    // state, exactly as Sign Out does.
    void onSessionEnded();

Q_SIGNALS:
    void authStateChanged();
    void currentUserChanged();
    void userProfileChanged();
    void isFormValidChanged();
    void isLoadingChanged();
    void emailChanged();
    void passwordChanged();
    void confirmPasswordChanged();
    void isSignUpModeChanged();
    void showErrorChanged();
    void showEmailConfirmationAlertChanged();
    void resendCooldownSecondsChanged();
    void showResetPasswordSheetChanged();
    void isVerifyingResetTokenChanged();
    void resetTokenVerifiedChanged();
    void newPasswordChanged();
    void confirmNewPasswordChanged();
    void isUpdatingPasswordChanged();
    void passwordUpdateSuccessChanged();
    void resetLinkNeedsAccountSwitchChanged();
    void errorMessageChanged();
    void resetTokenErrorChanged();
    void passwordUpdateErrorChanged();

private:
    QCoro::Task<void> fetchProfile(QString userId);
    QCoro::Task<void> verifyResetToken(QString tokenHash);
    void setAuthState(AuthState state);
    // The one end of a session in the interface, for Sign Out and for a session the service lost.
    void showSignedOut();
    void endReset();
    void setCurrentUser(std::optional<User> user);
    void setUserProfile(std::optional<UserProfile> profile);
    void cooldownTick();

    AccountServiceProtocol *m_accountService;
    UserProfileServiceProtocol *m_profileService;
    Clock *m_clock;
    Analytics *m_analytics;

    AuthState m_authState = AuthState::unknown;
    std::optional<User> m_currentUser;
    std::optional<UserProfile> m_userProfile;
    std::optional<QString> m_pendingConfirmationEmail;
    std::optional<QString> m_pendingResetTokenHash;
    quint64 m_resendCooldownTimer = 0;
    bool m_signingOut = false;
    bool m_isLoading{false};
    QString m_email;
    QString m_password;
    QString m_confirmPassword;
    bool m_isSignUpMode{false};
    bool m_showError{false};
    bool m_showEmailConfirmationAlert{false};
    int m_resendCooldownSeconds{0};
    bool m_showResetPasswordSheet{false};
    bool m_isVerifyingResetToken{false};
    bool m_resetTokenVerified{false};
    QString m_newPassword;
    QString m_confirmNewPassword;
    bool m_isUpdatingPassword{false};
    bool m_passwordUpdateSuccess{false};
    bool m_resetLinkNeedsAccountSwitch{false};
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_resetTokenError;
    std::optional<QString> m_passwordUpdateError;
    QString m_settingsNotice;
    std::function<void(const QString &)> m_sayElsewhere;
};

using AuthState = AuthViewModel::AuthState;
