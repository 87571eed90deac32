/*
 * Runs the account screens: session restore, sign-in, sign-up, sign-out, confirmation resend and
 * password reset. Each operation is a coroutine that awaits the account or profile service and
 * reports back through setters that emit change signals, so views follow the properties rather
 * than a return value. A successful sign-in sets the user, then the profile, and only then the
 * authenticated state. The reset sheet and its two requests hold back the session check; endReset
 * ends the recovery session and starts that check if it never completed. State can change during
 * any await, which is why several methods copy their input first and test flags again afterwards.
 */
#include "AuthViewModel.h"

#include "AccountServiceProtocol.h"
#include "AuthError.h"
#include "UserProfileServiceProtocol.h"
#include "net/Http.h"
#include "platform/Analytics.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <chrono>

namespace {

// Gives the password length as the user sees it, so a letter with a combining accent counts once.
// Both password checks in this class rely on it.
int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Spaces and tabs, not line breaks.
bool isBlank(QChar c)
{
    // A tab is a control character in Unicode, not a space separator, so it needs its own test.
    // The category also covers the no-break space.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString describe(const std::exception &e)
{
    return AuthError::describe(e);
}

} // namespace

AuthViewModel::AuthViewModel(AccountServiceProtocol *accountService, UserProfileServiceProtocol *profileService,
                             Clock *clock, Analytics *analytics, QObject *parent)
    : QObject(parent),
      m_accountService(accountService),
      m_profileService(profileService),
      m_clock(clock),
      m_analytics(analytics)
{
}

AuthViewModel::~AuthViewModel()
{
    // The handle is 0 when no tick is pending, so only a live timer is cancelled.
    if (m_resendCooldownTimer)
        m_clock->cancel(m_resendCooldownTimer);
}

QVariant AuthViewModel::currentUserValue() const
{
    // Without a user this is an invalid QVariant, which QML sees as undefined.
    return m_currentUser ? QVariant::fromValue(*m_currentUser) : QVariant();
}

QVariant AuthViewModel::userProfileValue() const
{
    return m_userProfile ? QVariant::fromValue(*m_userProfile) : QVariant();
}

QString AuthViewModel::trimmedEmail(const QString &email)
{
    qsizetype start = 0;
    qsizetype end = email.size();
    while (start < end && isBlank(email.at(start)))
        ++start;
    while (end > start && isBlank(email.at(end - 1)))
        --end;
    return email.mid(start, end - start);
}

bool AuthViewModel::isFormValid() const
{
    if (trimmedEmail(m_email).isEmpty())
        return false;
    if (graphemeCount(m_password) < minimumPasswordLength)
        return false;
    // Both entries are brought to one Unicode form, so an accented letter typed as one code point
    // equals the same letter typed as base plus accent. Outside sign-up mode the confirmation is
    // ignored.
    if (m_isSignUpMode &&
        m_password.normalized(QString::NormalizationForm_C) != m_confirmPassword.normalized(QString::NormalizationForm_C))
        return false;
    return true;
}

// A check of shape alone: 16 to 512 letters, digits, hyphens or underscores. "abc" is refused for
// its length, and a token containing "/" for its character; whether the server knows the token is
// settled by verifyRecoveryToken.
bool AuthViewModel::isPlausibleTokenHash(const QString &tokenHash)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{16,512}$"));
    return shape.match(tokenHash).hasMatch();
}

void AuthViewModel::setAuthState(AuthState state)
{
    // Entering the authenticated state drops the settings notice, so whoever still needs its text
    // must read it before this call.
    if (state == AuthState::authenticated)
        m_settingsNotice.clear();
    m_authState = state;
    Q_EMIT authStateChanged();
}

void AuthViewModel::setCurrentUser(std::optional<User> user)
{
    m_currentUser = std::move(user);
    Q_EMIT currentUserChanged();
}

void AuthViewModel::setUserProfile(std::optional<UserProfile> profile)
{
    m_userProfile = std::move(profile);
    Q_EMIT userProfileChanged();
}

// ---- session check and profile -----------------------------------------------------------------

QCoro::Task<void> AuthViewModel::checkAuthState()
{
    if (isResetUnderway()) {
        // The sign-in screen holds the reset sheet: a restore must not replace it.
        qCInfo(lcAuth, "Auth state check skipped during a password reset");
        co_return;
    }
    qCInfo(lcAuth, "Checking auth state");
    // Held outside the try block because the code after it, including another co_await, needs the
    // user, and C++ does not allow co_await inside a catch handler.
    std::optional<User> user;
    try {
        user = co_await m_accountService->restoreSession();
    } catch (const std::exception &e) {
        qCCritical(lcAuth, "Auth state check failed: %s", logText(describe(e)).constData());
        setAuthState(AuthState::unauthenticated);
        // A locked keyring, or a local server of another user, is not a signed-out account: say
        // what is wrong.
        const auto *auth = dynamic_cast<const AuthError *>(&e);
        // Null for an exception that is not an AuthError; such a failure falls to the settings
        // notice, or stays in the log if there is none.
        if (auth
            && (auth->errorCase() == AuthError::keyringUnavailable
                || (auth->errorCase() == AuthError::networkError && NetworkError::isLocalServerRefusal(auth->message())))) {
            setErrorMessage(auth->errorDescription());
            setShowError(true);
        } else if (!m_settingsNotice.isEmpty()) {
            setErrorMessage(m_settingsNotice);
            setShowError(true);
        }
        co_return;
    }
    // Tested again because a link can arrive during the await. Leaving here keeps an unknown auth
    // state unknown, which lets endReset run the check again later.
    if (isResetUnderway())
        co_return; // a reset link arrived meanwhile
    if (!user) {
        setAuthState(AuthState::unauthenticated);
        qCInfo(lcAuth, "No authenticated user");
        // The settings notice takes precedence; the service is asked for its reason only when
        // there is no notice. With neither, the sign-in screen appears without a message.
        const std::optional<QString> why = m_settingsNotice.isEmpty() ? m_accountService->storedSessionNotUsed()
                                                                      : std::optional<QString>(m_settingsNotice);
        if (why) {
            setErrorMessage(*why);
            setShowError(true);
        }
        co_return;
    }
    setCurrentUser(user);
    const QString id = user->id;
    // A failed profile request does not stop the sign-in, as fetchProfile catches the exception
    // itself.
    co_await fetchProfile(id);
    // No sign-in screen will say it.
    if (!m_settingsNotice.isEmpty() && m_sayElsewhere)
        m_sayElsewhere(m_settingsNotice);
    // Must follow the hand-over of the notice above, since setAuthState clears it. It also follows
    // the profile fetch, so views that react to the state find the profile request already
    // settled.
    setAuthState(AuthState::authenticated);
    if (m_analytics)
        m_analytics->identify(id);
    qCInfo(lcAuth, "User authenticated: %s", logText(id).constData());
}

QCoro::Task<void> AuthViewModel::fetchProfile(QString userId)
{
    try {
        const std::optional<UserProfile> profile = co_await m_profileService->fetchProfile(userId);
        // A successful reply without a profile clears the old one, unlike a failed request, which
        // may keep it.
        setUserProfile(profile);
        qCInfo(lcAuth, "Profile fetched for user: %s, onboarding completed: %d", logText(userId).constData(),
               int(m_userProfile && m_userProfile->hasCompletedOnboarding));
    } catch (const std::exception &e) {
        qCCritical(lcAuth, "Failed to fetch profile: %s", logText(describe(e)).constData());
        // Out of reach is not "no profile": an onboarded user keeps the pages. Another user's
        // profile is never kept.
        const bool sameUser = m_userProfile && m_userProfile->userId.compare(userId, Qt::CaseInsensitive) == 0;
        // The ids are compared without regard to case, so "AB12" and "ab12" are the same user.
        // With no earlier profile, sameUser is false and the profile stays empty.
        if (!sameUser)
            setUserProfile(std::nullopt);
    }
}

QCoro::Task<void> AuthViewModel::refreshProfile()
{
    if (!m_currentUser)
        co_return;
    // Copied before the await, because a session that ends meanwhile resets m_currentUser.
    const QString id = m_currentUser->id;
    co_await fetchProfile(id);
}

QCoro::Task<void> AuthViewModel::completeOnboarding()
{
    if (!m_currentUser)
        co_return;
    // The copy is still needed for the log line at the end, when m_currentUser may already be
    // empty.
    const QString id = m_currentUser->id;
    try {
        co_await m_profileService->completeOnboarding(id);
    } catch (const std::exception &e) {
        qCCritical(lcAuth, "Failed to complete onboarding: %s", logText(describe(e)).constData());
        // On failure the local profile is left alone, so onboarding is not shown as done when the
        // service did not record it.
        co_return;
    }
    // The completed flag is not set locally; it arrives with the profile fetched again here.
    co_await refreshProfile();
    qCInfo(lcAuth, "Onboarding marked as completed for user: %s", logText(id).constData());
}

// ---- sign-in, sign-up, sign-out ----------------------------------------------------------------

QCoro::Task<void> AuthViewModel::signIn()
{
    if (!isFormValid())
        co_return;
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    setShowError(false);
    // Both values are copied so that edits made while the request runs do not affect it.
    const QString email = trimmedEmail(m_email);
    const QString password = m_password;
    std::optional<User> user;
    try {
        user = co_await m_accountService->signIn(email, password);
    } catch (const AuthError &e) {
        // Caught ahead of std::exception because its description is already worded for the user
        // and needs no prefix.
        const QString text = e.errorDescription();
        setErrorMessage(text.isEmpty() ? QStringLiteral("Sign in failed") : text);
        setShowError(true);
        setIsLoading(false);
        co_return;
    } catch (const std::exception &e) {
        setErrorMessage(QStringLiteral("Sign in failed: ") + describe(e));
        setShowError(true);
        setIsLoading(false);
        co_return;
    }
    setCurrentUser(user);
    const QString id = user->id;
    co_await fetchProfile(id);
    // The state changes only after user and profile are set, the same order as in checkAuthState.
    setAuthState(AuthState::authenticated);
    if (m_analytics)
        m_analytics->identify(id);
    // Removes the password from the form, and returns the form to sign-in mode.
    clearForm();
    qCInfo(lcAuth, "Sign in successful");
    setIsLoading(false);
}

QCoro::Task<void> AuthViewModel::signUp()
{
    if (!isFormValid())
        co_return;
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    setShowError(false);
    const QString email = trimmedEmail(m_email);
    const QString password = m_password;
    std::optional<User> user;
    try {
        user = co_await m_accountService->signUp(email, password);
    } catch (const AuthError &e) {
        const QString text = e.errorDescription();
        // A sign-up that still needs confirmation arrives as an error and is recognised by this
        // phrase. The match is case-sensitive, so new wording in the service would turn the
        // confirmation prompt into an ordinary error.
        if (text.contains(QLatin1String("check your email"))) {
            // The address is remembered apart from the form, so resendConfirmation still has it
            // after the email field changes.
            m_pendingConfirmationEmail = email;
            setShowEmailConfirmationAlert(true);
        } else {
            setErrorMessage(text.isEmpty() ? QStringLiteral("Sign up failed") : text);
            setShowError(true);
        }
    } catch (const std::exception &e) {
        setErrorMessage(QStringLiteral("Sign up failed: ") + describe(e));
        setShowError(true);
    }
    // Covers each failure above, including the confirmation case: no user means nobody is signed
    // in, so only the loading flag remains to be cleared.
    if (!user) {
        setIsLoading(false);
        co_return;
    }
    setCurrentUser(user);
    const QString id = user->id;
    co_await fetchProfile(id);
    setAuthState(AuthState::authenticated);
    if (m_analytics)
        m_analytics->identify(id);
    clearForm();
    qCInfo(lcAuth, "Sign up successful");
    setIsLoading(false);
}

QCoro::Task<void> AuthViewModel::signOut()
{
    setIsLoading(true);
    std::optional<QString> failure;
    bool keyring = false;
    // While this is set, onSessionEnded ignores the end of the session that this sign-out itself
    // causes; otherwise the signed-out steps would run twice.
    m_signingOut = true;
    try {
        co_await m_accountService->signOut();
    } catch (const std::exception &e) {
        failure = describe(e);
        const auto *auth = dynamic_cast<const AuthError *>(&e);
        keyring = auth && auth->errorCase() == AuthError::keyringUnavailable;
    }
    // Cleared after success and failure alike, or later session ends would go unnoticed.
    m_signingOut = false;
    if (failure)
        qCCritical(lcAuth, "Sign out failed: %s", logText(*failure).constData());
    // Runs even when the service failed, so the interface never stays signed in after Sign Out.
    // Failures other than the keyring one are only logged.
    showSignedOut();
    if (!failure) {
        clearForm();
        qCInfo(lcAuth, "Sign out successful");
    } else if (keyring) {
        // Signed out here, but the keyring still holds the tokens: tell the user.
        setErrorMessage(*failure);
        setShowError(true);
    }
    setIsLoading(false);
}

// The shared last step of a chosen sign-out and of a session that ended by itself. It leaves the
// form and messages alone; signOut clears them when it succeeds.
void AuthViewModel::showSignedOut()
{
    setCurrentUser(std::nullopt);
    setUserProfile(std::nullopt);
    setAuthState(AuthState::unauthenticated);
    if (m_analytics)
        m_analytics->reset();
}

void AuthViewModel::onSessionEnded()
{
    // Sign Out finishes the interface itself once the service returns.
    if (m_signingOut)
        return;
    // With no user and no authenticated state there is nothing to end. An unknown state therefore
    // stays unknown, and the first session check can still settle it.
    if (!m_currentUser && m_authState != AuthState::authenticated)
        return;
    showSignedOut();
    qCInfo(lcAuth, "Session ended - signed out");
}

void AuthViewModel::clearForm()
{
    setEmail(QString());
    setPassword(QString());
    setConfirmPassword(QString());
    setIsSignUpMode(false);
    setErrorMessage(std::nullopt);
    setShowError(false);
}

void AuthViewModel::toggleSignUpMode()
{
    // The entries and the error belong to the mode being left, so they are dropped; the email is
    // kept for the other mode.
    setIsSignUpMode(!m_isSignUpMode);
    setErrorMessage(std::nullopt);
    setShowError(false);
    setPassword(QString());
    setConfirmPassword(QString());
}

// ---- reset e-mail, confirmation resend, cooldown ----------------------------------------------

QCoro::Task<void> AuthViewModel::resetPassword()
{
    // Only the email matters here, so isFormValid, which also demands a password, is not
    // consulted.
    const QString email = trimmedEmail(m_email);
    if (email.isEmpty()) {
        setErrorMessage(QStringLiteral("Please enter your email address"));
        setShowError(true);
        co_return;
    }
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    setShowError(false);
    try {
        co_await m_accountService->resetPassword(email);
        // The success text uses the same message and flag as errors, so the view showing it must
        // not assume a failure.
        setErrorMessage(QStringLiteral("Password reset email sent. Check your inbox."));
        setShowError(true);
        qCInfo(lcAuth, "Password reset email sent");
    } catch (const AuthError &e) {
        const QString text = e.errorDescription();
        setErrorMessage(text.isEmpty() ? QStringLiteral("Failed to send reset email") : text);
        setShowError(true);
    } catch (const std::exception &) {
        setErrorMessage(QStringLiteral("Failed to send reset email"));
        setShowError(true);
    }
    setIsLoading(false);
}

QCoro::Task<void> AuthViewModel::resendConfirmation()
{
    // The address from the pending sign-up wins over the form; the form is used only if no sign-up
    // awaits confirmation.
    const QString address = m_pendingConfirmationEmail.value_or(trimmedEmail(m_email));
    if (address.isEmpty()) {
        setErrorMessage(QStringLiteral("No email address to resend confirmation to"));
        setShowError(true);
        co_return;
    }
    // A request during the cooldown is dropped without a message, since the view already shows the
    // remaining seconds.
    if (m_resendCooldownSeconds != 0)
        co_return;
    setIsLoading(true);
    try {
        co_await m_accountService->resendConfirmation(address);
        // Started only after the service accepted the request, so a failed attempt can be repeated
        // at once.
        startResendCooldown();
        setShowEmailConfirmationAlert(false);
        setErrorMessage(QStringLiteral("Confirmation email sent! Check your inbox."));
        setShowError(true);
        qCInfo(lcAuth, "Confirmation email resent to: %s", logText(address).constData());
    } catch (const std::exception &e) {
        setErrorMessage(QStringLiteral("Failed to resend email. Please try again."));
        setShowError(true);
        qCCritical(lcAuth, "Resend confirmation failed: %s", logText(describe(e)).constData());
    }
    setIsLoading(false);
}

void AuthViewModel::startResendCooldown()
{
    setResendCooldownSeconds(resendCooldownLength);
    // Cancelling the old timer keeps two chains of ticks from counting down together at double
    // speed.
    if (m_resendCooldownTimer)
        m_clock->cancel(m_resendCooldownTimer);
    m_resendCooldownTimer = m_clock->schedule(std::chrono::seconds(1), this, [this] { cooldownTick(); });
}

void AuthViewModel::cooldownTick()
{
    // This tick has fired, so its handle is spent; zeroing it keeps the destructor and
    // startResendCooldown from cancelling it.
    m_resendCooldownTimer = 0;
    if (m_resendCooldownSeconds <= 0)
        return; // the tick after reaching 0 stops the timer
    setResendCooldownSeconds(m_resendCooldownSeconds - 1);
    // Each tick schedules the next one. Starting from 2, the first tick gives 1, the second gives
    // 0, and the third finds 0 and schedules nothing.
    m_resendCooldownTimer = m_clock->schedule(std::chrono::seconds(1), this, [this] { cooldownTick(); });
}

// ---- reset link and new password ---------------------------------------------------------------

void AuthViewModel::handleResetPasswordDeepLink(const QString &tokenHash)
{
    qCInfo(lcAuth, "Handling reset password deep link");
    // Everything left from an earlier link is cleared first, including one still waiting for the
    // account question, so the newest link wins.
    setNewPassword(QString());
    setConfirmNewPassword(QString());
    setPasswordUpdateSuccess(false);
    setPasswordUpdateError(std::nullopt);
    setResetTokenError(std::nullopt);
    setResetTokenVerified(false);
    m_pendingResetTokenHash.reset();
    setResetLinkNeedsAccountSwitch(false);
    const bool serviceSignedIn = m_accountService->currentUser().has_value();
    // Three sources are asked because they can disagree: the service may already hold a user while
    // the session check has not yet set anything here.
    const bool signedIn = m_currentUser || m_authState == AuthState::authenticated || serviceSignedIn;
    if (signedIn) {
        // Verifying would replace the signed-in account's session: ask first.
        m_pendingResetTokenHash = tokenHash;
        setResetLinkNeedsAccountSwitch(true);
        return;
    }
    setShowResetPasswordSheet(true);
    // Both flags must be set before the call. A QCoro task starts at once, and a malformed token
    // fails without waiting, so setting this afterwards would leave the sheet verifying forever.
    setIsVerifyingResetToken(true);
    verifyResetToken(tokenHash);
}

void AuthViewModel::confirmResetLinkAccountSwitch()
{
    if (!m_pendingResetTokenHash)
        return;
    // Takes the hash and empties the member in one step, so a second confirmation finds nothing
    // and returns.
    const QString tokenHash = *std::exchange(m_pendingResetTokenHash, std::nullopt);
    setResetLinkNeedsAccountSwitch(false);
    // The lambda captures nothing and takes parameters instead: they are copied into the coroutine
    // frame, while captures would be gone with the lambda object at the first suspension.
    [](AuthViewModel *self, QString hash) -> QCoro::Task<void> {
        co_await self->signOut();
        // Goes through the whole link handling again, so if the service still reports a user after
        // the sign-out, the question is asked once more.
        self->handleResetPasswordDeepLink(hash);
    }(this, tokenHash);
}

void AuthViewModel::cancelResetLinkAccountSwitch()
{
    // Forgets the link and leaves the signed-in account untouched.
    m_pendingResetTokenHash.reset();
    setResetLinkNeedsAccountSwitch(false);
}

QCoro::Task<void> AuthViewModel::verifyResetToken(QString tokenHash)
{
    try {
        if (!isPlausibleTokenHash(tokenHash)) {
            // Not a token the server could accept: refused here as the server would refuse it.
            throw AuthError(AuthError::unknown, QStringLiteral("Recovery link is invalid or has expired."));
        }
        // The returned user is not stored: the recovery session only permits the new password and
        // must not make the app look signed in.
        const User user = co_await m_accountService->verifyRecoveryToken(tokenHash);
        Q_UNUSED(user);
        setResetTokenVerified(true);
        setIsVerifyingResetToken(false);
        qCInfo(lcAuth, "Recovery token verified, showing password form");
    } catch (const AuthError &e) {
        const QString text = e.errorDescription();
        setResetTokenError(text.isEmpty() ? QStringLiteral("This reset link is invalid or has expired.") : text);
        setIsVerifyingResetToken(false);
        qCCritical(lcAuth, "Recovery token verification failed: %s", logText(text).constData());
    } catch (const std::exception &e) {
        setResetTokenError(QStringLiteral("This reset link is invalid or has expired."));
        setIsVerifyingResetToken(false);
        qCCritical(lcAuth, "Recovery token verification failed: %s", logText(describe(e)).constData());
    }
    // resetResetPasswordState leaves the verifying flag to this request, so the reset is over only
    // now and endReset must run from here.
    if (!m_showResetPasswordSheet)
        endReset(); // the sheet was closed while the link was verified
}

QCoro::Task<void> AuthViewModel::updatePassword()
{
    // Without a verified link there is no recovery session to change the password with.
    if (!m_resetTokenVerified)
        co_return;
    if (graphemeCount(m_newPassword) < minimumPasswordLength) {
        setPasswordUpdateError(QStringLiteral("Password must be at least 6 characters."));
        co_return;
    }
    // Uses the same Unicode form as isFormValid, so both screens agree on when two entries match.
    if (m_newPassword.normalized(QString::NormalizationForm_C) !=
        m_confirmNewPassword.normalized(QString::NormalizationForm_C)) {
        setPasswordUpdateError(QStringLiteral("Passwords do not match."));
        co_return;
    }
    setIsUpdatingPassword(true);
    setPasswordUpdateError(std::nullopt);
    // Copied because closing the sheet clears the field while the request runs.
    const QString password = m_newPassword;
    try {
        co_await m_accountService->updatePassword(password);
        setPasswordUpdateSuccess(true);
        qCInfo(lcAuth, "Password reset complete");
    } catch (const AuthError &e) {
        const QString text = e.errorDescription();
        setPasswordUpdateError(text.isEmpty() ? QStringLiteral("Failed to update password.") : text);
        qCCritical(lcAuth, "Password update failed: %s", logText(text).constData());
    } catch (const std::exception &e) {
        setPasswordUpdateError(QStringLiteral("Failed to update password. Please try again."));
        qCCritical(lcAuth, "Password update failed: %s", logText(describe(e)).constData());
    }
    setIsUpdatingPassword(false);
    // Closing the sheet during the update already called endReset, but the updating flag then held
    // back the session check. This second call comes after the flag is cleared and can start it.
    if (!m_showResetPasswordSheet)
        endReset(); // cancelled while the request ran
}

void AuthViewModel::resetResetPasswordState()
{
    // Hiding the sheet comes first: the running requests read this flag to learn that they were
    // cancelled, and endReset needs it false before it may start the session check.
    setShowResetPasswordSheet(false);
    setNewPassword(QString());
    setConfirmNewPassword(QString());
    setResetTokenVerified(false);
    setResetTokenError(std::nullopt);
    setPasswordUpdateSuccess(false);
    setPasswordUpdateError(std::nullopt);
    endReset();
}

bool AuthViewModel::isResetUnderway() const
{
    // The request flags count as well as the sheet, because a request can outlast a closed sheet.
    return m_showResetPasswordSheet || m_isVerifyingResetToken || m_isUpdatingPassword;
}

void AuthViewModel::endReset()
{
    // The link's session never outlives the sheet; the user signs in with the password.
    m_accountService->endRecovery();
    // A state already settled needs no new check. While a request is still running the check
    // waits, and the end of that request calls endReset again.
    if (m_authState == AuthState::unknown && !isResetUnderway())
        checkAuthState(); // a link that arrived before the first check
}

// ---- views' entry points -----------------------------------------------------------------------

void AuthViewModel::beginCheckAuthState() { checkAuthState(); }
// The returned task is dropped on purpose: QCoro starts a coroutine at once and lets it finish
// without its task object. Results and failures reach the view through properties.
void AuthViewModel::beginSignIn() { signIn(); }
void AuthViewModel::beginSignUp() { signUp(); }
void AuthViewModel::beginSignOut() { signOut(); }
void AuthViewModel::beginRefreshProfile() { refreshProfile(); }
void AuthViewModel::beginCompleteOnboarding() { completeOnboarding(); }
void AuthViewModel::beginResetPassword() { resetPassword(); }
void AuthViewModel::beginResendConfirmation() { resendConfirmation(); }
void AuthViewModel::beginUpdatePassword() { updatePassword(); }

// ---- fields ------------------------------------------------------------------------------------

void AuthViewModel::setIsLoading(bool value)
{
    // Like the setters below, this emits even when the value is unchanged, so listeners must
    // tolerate repeats.
    m_isLoading = value;
    Q_EMIT isLoadingChanged();
}

void AuthViewModel::setEmail(const QString &value)
{
    m_email = value;
    Q_EMIT emailChanged();
    // Form validity is computed on demand rather than stored, so each field it depends on must
    // announce it too.
    Q_EMIT isFormValidChanged();
}

void AuthViewModel::setPassword(const QString &value)
{
    m_password = value;
    Q_EMIT passwordChanged();
    Q_EMIT isFormValidChanged();
}

void AuthViewModel::setConfirmPassword(const QString &value)
{
    m_confirmPassword = value;
    Q_EMIT confirmPasswordChanged();
    Q_EMIT isFormValidChanged();
}

void AuthViewModel::setIsSignUpMode(bool value)
{
    m_isSignUpMode = value;
    Q_EMIT isSignUpModeChanged();
    // The mode decides whether the confirmation counts, so switching it can change validity with
    // no text edited.
    Q_EMIT isFormValidChanged();
}

void AuthViewModel::setShowError(bool value)
{
    m_showError = value;
    Q_EMIT showErrorChanged();
}

void AuthViewModel::setShowEmailConfirmationAlert(bool value)
{
    m_showEmailConfirmationAlert = value;
    Q_EMIT showEmailConfirmationAlertChanged();
}

void AuthViewModel::setResendCooldownSeconds(int value)
{
    m_resendCooldownSeconds = value;
    Q_EMIT resendCooldownSecondsChanged();
}

void AuthViewModel::setShowResetPasswordSheet(bool value)
{
    // Changes only the flag. Ending the recovery session is the work of resetResetPasswordState.
    m_showResetPasswordSheet = value;
    Q_EMIT showResetPasswordSheetChanged();
}

void AuthViewModel::setIsVerifyingResetToken(bool value)
{
    m_isVerifyingResetToken = value;
    Q_EMIT isVerifyingResetTokenChanged();
}

void AuthViewModel::setResetTokenVerified(bool value)
{
    m_resetTokenVerified = value;
    Q_EMIT resetTokenVerifiedChanged();
}

void AuthViewModel::setNewPassword(const QString &value)
{
    m_newPassword = value;
    // No form validity signal here: isFormValid does not read the reset fields, and updatePassword
    // checks them itself.
    Q_EMIT newPasswordChanged();
}

void AuthViewModel::setConfirmNewPassword(const QString &value)
{
    m_confirmNewPassword = value;
    Q_EMIT confirmNewPasswordChanged();
}

void AuthViewModel::setIsUpdatingPassword(bool value)
{
    m_isUpdatingPassword = value;
    Q_EMIT isUpdatingPasswordChanged();
}

void AuthViewModel::setPasswordUpdateSuccess(bool value)
{
    m_passwordUpdateSuccess = value;
    Q_EMIT passwordUpdateSuccessChanged();
}

void AuthViewModel::setResetLinkNeedsAccountSwitch(bool value)
{
    // Changes together with m_pendingResetTokenHash in each caller, so the question is open
    // exactly while a link is waiting.
    m_resetLinkNeedsAccountSwitch = value;
    Q_EMIT resetLinkNeedsAccountSwitchChanged();
}

void AuthViewModel::setErrorMessage(std::optional<QString> value)
{
    // Setting a text does not show it; callers set the message first and then setShowError(true),
    // so the text is in place when the notice opens.
    m_errorMessage = std::move(value);
    Q_EMIT errorMessageChanged();
}

void AuthViewModel::setResetTokenError(std::optional<QString> value)
{
    m_resetTokenError = std::move(value);
    Q_EMIT resetTokenErrorChanged();
}

void AuthViewModel::setPasswordUpdateError(std::optional<QString> value)
{
    m_passwordUpdateError = std::move(value);
    Q_EMIT passwordUpdateErrorChanged();
}
