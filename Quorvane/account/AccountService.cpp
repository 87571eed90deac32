/*
 * Holds the signed-in session in memory, mirrors its token pair in the token store and renews it
 * shortly before it expires. Sign-up, sign-in, a restore from the store and a successful refresh
 * all lead to adopt(), which replaces the session, moves m_generation on and plans the next
 * renewal; endSession() empties memory and store again. Renewals go through refreshGrant(), so the
 * timer, a restore and token requests that coincide share one server call. Restore and refresh
 * compare m_generation before and after awaiting the server, because another coroutine may have
 * replaced or ended the session meanwhile. The password recovery session lives beside all this and
 * reaches neither adopt() nor the store.
 */
#include "AccountService.h"

#include "AuthApi.h"
#include "TokenStore.h"
#include "platform/Log.h"
#include "platform/SecureStore.h"

#include <chrono>

AccountService::AccountService(TokenStore *tokenStore, AuthApi *api, Clock *clock, QObject *parent)
    : QObject(parent), m_tokenStore(tokenStore), m_api(api), m_clock(clock)
{
    qCInfo(lcAuth, "AccountService initialized");
}

AccountService::~AccountService()
{
    // An id of 0 means that no timer is pending. A pending one must go, because its callback
    // captures this.
    if (m_refreshTimer)
        m_clock->cancel(m_refreshTimer);
}

qint64 AccountService::nowSecs() const
{
    return m_clock->now().toSecsSinceEpoch();
}

// The margin follows from the lifetime measured in adopt(), not from the argument: 3600 s gives
// 60, 90 s gives 45, and an unknown lifetime (0) gives 60.
qint64 AccountService::marginFor(const Session &session) const
{
    Q_UNUSED(session);
    // A lifetime under two margins (short test tokens) renews at half-life instead of at once.
    if (m_sessionLifetime > 0 && m_sessionLifetime < 2 * refreshMarginSecs)
        return m_sessionLifetime / 2;
    return refreshMarginSecs;
}

// The dynamic type decides. An AuthError passes unchanged, so a case chosen deeper down survives;
// a store error with status Unavailable becomes keyringUnavailable; the rest, store errors with
// another status included, is left to mapError().
AuthError AccountService::authErrorFor(const std::exception &error)
{
    if (const auto *auth = dynamic_cast<const AuthError *>(&error))
        return *auth;
    if (const auto *storeError = dynamic_cast<const TokenStoreError *>(&error)) {
        if (storeError->status() == SecureStore::Unavailable)
            return AuthError(AuthError::keyringUnavailable);
    }
    return AuthError::mapError(error);
}

// A TokenStoreError passes straight through, and the callers here treat it differently: signUp()
// and signIn() fail, while refreshGrant() keeps the session and marks it unsaved.
void AccountService::saveSessionTokens(const Session &session)
{
    m_tokenStore->saveSession(session.accessToken, session.refreshToken);
    qCInfo(lcAuth, "Session tokens saved to the keyring");
}

// Changes memory only. Whether and when the tokens are written to the store is up to the caller.
void AccountService::adopt(const Session &session)
{
    m_storedSessionNotUsed.reset();
    m_session = session;
    ++m_generation;
    // An expiry 3600 s ahead gives 3600; a session without a known expiry gives 0, which
    // marginFor() answers with the full margin.
    m_sessionLifetime = session.expiresAt > 0 ? session.expiresAt - nowSecs() : 0;
    // Compared before m_currentUser is overwritten. A renewal for the same user stays silent,
    // while a sign-in after endSession() is announced even for the same user, since m_currentUser
    // is empty by then.
    const bool anotherUser = !m_currentUser || m_currentUser->id != session.user.id;
    m_currentUser = session.user;
    scheduleRefresh();
    // Emitted last, so that directly connected slots already find the new session, user and timer
    // in place.
    if (anotherUser)
        Q_EMIT userSignedIn();
}

// Acts only after refreshGrant() has adopted a pair that the store refused. If the store refuses
// again, the error is only logged and m_unsaved stays true, so the next restore from memory tries
// once more.
void AccountService::saveUnsaved()
{
    if (!m_session || !m_unsaved)
        return;
    try {
        saveSessionTokens(*m_session);
        m_unsaved = false;
    } catch (const TokenStoreError &e) {
        qCWarning(lcAuth, "Session tokens still not saved: %s", logText(e.errorDescription()).constData());
    }
}

// Leaves m_currentUser and the store alone; endSession() takes care of those.
void AccountService::forgetSession()
{
    if (m_refreshTimer)
        m_clock->cancel(m_refreshTimer);
    m_refreshTimer = 0;
    m_session.reset();
    // Dropping the session counts as a change too: a restore or refresh still awaiting the server
    // must notice that its answer has come too late.
    ++m_generation;
    m_unsaved = false;
    m_sessionLifetime = 0;
}

bool AccountService::endSession()
{
    m_storedSessionNotUsed.reset();
    forgetSession();
    m_currentUser.reset();
    // The result is held back until the signal is out: listeners learn that the session is over
    // even when the store kept the tokens, and the caller gets false to act on.
    const bool cleared = m_tokenStore->clearAuthData();
    Q_EMIT sessionEnded();
    return cleared;
}

void AccountService::scheduleRefresh()
{
    // At most one timer is pending. The old one goes first, also when the new session has no
    // expiry and therefore gets no timer.
    if (m_refreshTimer)
        m_clock->cancel(m_refreshTimer);
    m_refreshTimer = 0;
    if (!m_session || m_session->expiresAt <= 0)
        return;
    // A token good for 3600 s is renewed after 3540 s, one good for 90 s after 45 s. The lower
    // bound of 1 keeps an expired token from giving a zero or negative delay.
    const qint64 due = std::max<qint64>(1, m_session->expiresAt - marginFor(*m_session) - nowSecs());
    m_refreshTimer = m_clock->schedule(std::chrono::seconds(due), this, [this] {
        // This timer has fired, so its id is dropped before the refresh leads to
        // scheduleRefresh(), which would otherwise cancel it.
        m_refreshTimer = 0;
        if (!m_session)
            return;
        // Runs on by itself; the service lives as long as the process (tests await it).
        [](AccountService *self, QString refresh) -> QCoro::Task<void> {
            // Both values arrive as parameters, which are copied into the coroutine frame.
            // Captures would belong to the temporary lambda and dangle after the first suspension.
            const RefreshOutcome outcome = co_await self->refreshGrant(refresh);
            // Nothing is left to do with the outcome: refreshGrant() has already adopted the new
            // session or ended the old one. After an outage, the next accessToken() call inside
            // the margin asks again.
            Q_UNUSED(outcome);
        }(this, m_session->refreshToken);
    });
}

// ---- sign-up, sign-in, sign-out ----------------------------------------------------------------

QCoro::Task<User> AccountService::signUp(QString email, QString password)
{
    qCInfo(lcAuth, "Attempting sign up for email: %s", logText(email).constData());
    std::optional<User> signedUp;
    try {
        const AuthReply reply = co_await m_api->signUp(email, password);
        // Without a session nothing is saved or adopted. The caller learns through an AuthError
        // that the address has to be confirmed first, since the return type has no room for that
        // state.
        if (!reply.session) {
            qCInfo(lcAuth, "Sign up successful, awaiting email confirmation");
            throw AuthError(AuthError::unknown, QStringLiteral("Please check your email to confirm your account"));
        }
        // Saved before adopted: if the store refuses the pair, the exception leaves the session in
        // memory and m_currentUser as they were.
        saveSessionTokens(*reply.session);
        adopt(*reply.session);
        m_unsaved = false;
        signedUp = reply.session->user;
    } catch (const AuthError &) {
        // Rethrown separately, so that the confirmation notice above is not logged as a failed
        // sign-up.
        throw;
    } catch (const std::exception &e) {
        qCCritical(lcAuth, "Sign up failed: %s", logText(AuthError::describe(e)).constData());
        throw authErrorFor(e);
    }
    qCInfo(lcAuth, "Sign up successful for user: %s", logText(signedUp->id).constData());
    co_return *signedUp;
}

QCoro::Task<User> AccountService::signIn(QString email, QString password)
{
    qCInfo(lcAuth, "Attempting sign in for email: %s", logText(email).constData());
    std::optional<User> signedIn;
    try {
        // A session already in memory is not ended first. It stays in use until the server has
        // accepted the credentials and the store has taken the new pair.
        const Session session = co_await m_api->signInWithPassword(email, password);
        saveSessionTokens(session);
        adopt(session);
        // A pair that could not be saved earlier no longer matters: the store now holds this newer
        // one.
        m_unsaved = false;
        signedIn = session.user;
    } catch (const std::exception &e) {
        qCCritical(lcAuth, "Sign in failed: %s", logText(AuthError::describe(e)).constData());
        throw authErrorFor(e);
    }
    qCInfo(lcAuth, "Sign in successful for user: %s", logText(signedIn->id).constData());
    co_return *signedIn;
}

QCoro::Task<void> AccountService::signOut()
{
    qCInfo(lcAuth, "Signing out");
    std::optional<QString> token;
    if (m_session) {
        // The token in memory is the newest. The store is asked only when nothing is in memory,
        // for example on a sign-out before a restore; if it cannot be read, the server call is
        // simply left out.
        token = m_session->accessToken;
    } else {
        try {
            token = m_tokenStore->accessToken();
        } catch (const TokenStoreError &) {
        }
    }
    if (token) {
        try {
            const QString accessToken = *token;
            co_await m_api->logout(accessToken);
        } catch (const std::exception &e) {
            qCCritical(lcAuth, "Sign out API call failed: %s", logText(AuthError::describe(e)).constData());
        }
    }
    // Reached whatever became of the logout call, so a server out of reach cannot keep the user
    // signed in here.
    const bool cleared = endSession();
    if (!cleared) {
        // The app is signed out, but the stored tokens would sign it back in at the next start.
        qCCritical(lcAuth, "Sign out incomplete: the stored tokens could not be removed");
        // Thrown after sessionEnded() has gone out: the caller gets an error for a sign-out that
        // has already taken effect in memory.
        throw AuthError(AuthError::keyringUnavailable);
    }
    qCInfo(lcAuth, "Sign out complete");
}

// ---- restore and refresh -----------------------------------------------------------------------

QCoro::Task<std::optional<User>> AccountService::restoreSession()
{
    if (m_restoreFlight.inFlight()) {
        auto joined = m_restoreFlight.join();
        co_return co_await joined;
    }
    m_restoreFlight.begin();
    std::optional<User> user;
    try {
        user = co_await runRestore();
    } catch (...) {
        // The flight has to be closed on failure as well. Left open, it would make later calls
        // wait for a restore that is no longer running.
        m_restoreFlight.fail(std::current_exception());
        throw;
    }
    m_restoreFlight.finish(user);
    co_return user;
}

// Works from the newest source to the oldest: the session in memory, then the stored pair if it
// belongs to the configured backend. A stored access token with enough time left is checked with
// getUser(); if it is about to expire or is refused, the refresh token is tried.
QCoro::Task<std::optional<User>> AccountService::runRestore()
{
    qCInfo(lcAuth, "Attempting to restore session");
    // The session in memory is the newest there is: the store only catches up with it, so its
    // tokens may be spent ones.
    if (m_session) {
        const std::optional<User> user = co_await restoreFromMemory();
        co_return user;
    }

    std::optional<QString> access;
    std::optional<QString> refresh;
    try {
        const TokenStore::SessionOwner owner = m_tokenStore->sessionOwner();
        if (owner == TokenStore::SessionOwner::anotherBackend || owner == TokenStore::SessionOwner::unknown) {
            // Its tokens would go to a server that did not issue them. Kept for that server; a
            // sign-in here replaces it.
            qCWarning(lcAuth, "Stored session not used: %s - starting signed out",
                      owner == TokenStore::SessionOwner::anotherBackend
                          ? "it was issued by another server than the configured backend"
                          : "it does not say which server issued it");
            // Stays set until adopt() or endSession() resets it, so the notice disappears with the
            // next sign-in.
            m_storedSessionNotUsed = QString::fromLatin1(storedSessionNotUsedText);
            co_return std::nullopt;
        }
        access = m_tokenStore->accessToken();
        if (access)
            refresh = m_tokenStore->refreshToken();
    } catch (const TokenStoreError &e) {
        if (e.errorCase() == TokenStoreError::retrieveFailed) {
            // Locked or stopped keyring: the tokens are still there, nobody signed out.
            qCWarning(lcAuth, "Session restore postponed: the keyring is unavailable - keeping tokens");
            throw AuthError(AuthError::keyringUnavailable);
        }
        access.reset(); // unreadable data is no token
    }
    // Half a pair counts as none. A failure while reading the refresh token ends up here too,
    // because the handler above resets access.
    if (!access || !refresh) {
        qCInfo(lcAuth, "No stored tokens found");
        co_return std::nullopt;
    }

    // Taken before the first wait on the server, so that a sign-in or sign-out during that wait
    // shows up as a difference below.
    const quint64 generation = m_generation;
    Session stored;
    stored.accessToken = *access;
    stored.refreshToken = *refresh;
    // Only the two tokens were read from the store, so the expiry has to come out of the access
    // token itself.
    stored.expiresAt = jwtExpiry(*access);
    std::optional<User> fetched;
    // A token about to expire is not worth a call: fetched stays empty and the refresh grant
    // follows. The fixed margin is used because marginFor() depends on a lifetime that is measured
    // only in adopt().
    if (!stored.expiresWithin(nowSecs(), refreshMarginSecs))
        fetched = co_await fetchUser(stored.accessToken);
    if (m_generation != generation) {
        // A session began (or ended) while we asked: what we read from the store is older.
        co_return m_session ? std::optional<User>(m_session->user) : std::nullopt;
    }
    if (!fetched) {
        const std::optional<User> user = co_await restoreByGrant(stored.refreshToken);
        co_return user;
    }
    // The tokens came from the store: nothing new to write.
    stored.user = *fetched;
    // The user has to be filled in before this call, since adopt() takes m_currentUser from the
    // session and decides by it whether to announce a sign-in.
    adopt(stored);
    qCInfo(lcAuth, "Session restored for user: %s", logText(stored.user.id).constData());
    co_return fetched;
}

QCoro::Task<std::optional<User>> AccountService::restoreFromMemory()
{
    // A pair the store refused (a locked keyring) goes in before anything could read the old one.
    saveUnsaved();
    const quint64 generation = m_generation;
    // A copy, because m_session may be replaced or emptied during the waits below.
    const Session current = *m_session;
    std::optional<User> fetched;
    if (!current.expiresWithin(nowSecs(), marginFor(current)))
        fetched = co_await fetchUser(current.accessToken);
    if (m_generation != generation) {
        // Renewed, signed out or signed in meanwhile: that outcome stands.
        co_return m_session ? std::optional<User>(m_session->user) : std::nullopt;
    }
    if (!fetched) {
        const std::optional<User> user = co_await restoreByGrant(current.refreshToken);
        co_return user;
    }
    // Only the user record is new. Going through adopt() would move the generation on and measure
    // the lifetime from what is left of it: 100 s left of 3600 would shrink the margin from 60 to
    // 50.
    m_session->user = *fetched;
    m_currentUser = *fetched;
    qCInfo(lcAuth, "Session restored for user: %s", logText(fetched->id).constData());
    co_return fetched;
}

QCoro::Task<std::optional<User>> AccountService::fetchUser(QString accessToken)
{
    try {
        const User user = co_await m_api->getUser(accessToken);
        co_return std::optional<User>(user);
    } catch (const AuthApiError &e) {
        // A 401 is a refusal and falls through to the empty result, which leads to the refresh
        // grant. A 503, a 429 or a transport failure (status 0) says nothing about the token, so
        // it throws and the tokens stay.
        if (!e.isRefusal()) {
            qCCritical(lcAuth, "Session restore failed: %s", logText(e.errorDescription()).constData());
            qCInfo(lcAuth, "Session restore failed due to non-auth error - keeping tokens for retry");
            throw AuthError(AuthError::networkError, e.errorDescription());
        }
    }
    // The access token is refused; the refresh token may still be good.
    qCInfo(lcAuth, "Access token refused - trying the refresh token");
    co_return std::nullopt;
}

QCoro::Task<std::optional<User>> AccountService::restoreByGrant(QString refreshToken)
{
    const RefreshOutcome outcome = co_await refreshGrant(refreshToken);
    // m_session is checked again because a sign-out may slip in before this coroutine resumes. The
    // restore then ends with no user instead of reading an empty session.
    if (outcome.result == RefreshResult::renewed && m_session) {
        qCInfo(lcAuth, "Session restored for user: %s", logText(m_session->user.id).constData());
        co_return std::optional<User>(m_session->user);
    }
    if (outcome.result != RefreshResult::outage)
        co_return std::nullopt;
    qCInfo(lcAuth, "Session restore failed due to non-auth error - keeping tokens for retry");
    throw AuthError(AuthError::networkError, outcome.failure);
}

// The outcome carries no tokens: after renewed, callers read them from m_session. A failed server
// call comes back as refused or outage rather than as an exception, so the timer and all joined
// callers can treat it alike.
QCoro::Task<AccountService::RefreshOutcome> AccountService::refreshGrant(QString refreshToken)
{
    // Checked before the tokens are compared: whoever arrives during a running call gets its
    // outcome, whichever token was passed in.
    if (m_refreshFlight.inFlight()) {
        auto joined = m_refreshFlight.join();
        co_return co_await joined;
    }
    if (m_session && m_session->refreshToken != refreshToken) {
        // Already spent on the session in memory: presenting it again would end that session.
        co_return RefreshOutcome{RefreshResult::renewed, {}};
    }
    m_refreshFlight.begin();
    const quint64 generation = m_generation;
    RefreshOutcome outcome;
    try {
        const Session session = co_await m_api->refreshSession(refreshToken);
        outcome.result = RefreshResult::renewed;
        // The answer belongs to a session that is gone, so it is neither adopted nor saved. If
        // another session is in memory the result stays renewed and callers use that one; if there
        // is none, they are told refused.
        if (m_generation != generation) {
            // Signed out or in again meanwhile: this session is not wanted any more.
            if (!m_session)
                outcome.result = RefreshResult::refused;
        } else {
            // The reverse of the order in signIn(): the old refresh token is spent by now, so the
            // new pair must be in memory before a failing store can get in the way.
            adopt(session);
            try {
                saveSessionTokens(session);
                m_unsaved = false;
                qCInfo(lcAuth, "Token automatically refreshed and saved");
            } catch (const TokenStoreError &e) {
                // The new session is good: keep it in memory; it is written at the next restore.
                m_unsaved = true;
                qCCritical(lcAuth, "Failed to save refreshed token: %s", logText(e.errorDescription()).constData());
            }
        }
    } catch (const AuthApiError &e) {
        qCCritical(lcAuth, "Session restore failed: %s", logText(e.errorDescription()).constData());
        outcome.failure = e.errorDescription();
        // Only a refusal of the refresh token itself ends the session. A 400 with invalid_grant
        // does; a 401 with an unlisted code counts as an outage and keeps the tokens.
        if (e.isGrantRefusal()) {
            outcome.result = RefreshResult::refused;
            // If the generation has moved on, the refused token belonged to an earlier session,
            // and clearing now would hit the current one.
            if (m_generation == generation) {
                qCCritical(lcAuth, "Auth tokens are invalid - clearing stored tokens");
                // During a restore from the store nobody is signed in yet. The dead tokens are
                // then removed without sessionEnded(), as no running session has ended.
                const bool hadUser = m_session.has_value() || m_currentUser.has_value();
                if (hadUser) {
                    endSession();
                } else {
                    m_tokenStore->clearAuthData();
                }
            }
        } else {
            outcome.result = RefreshResult::outage;
        }
    } catch (const std::exception &e) {
        // An unexpected kind of error says nothing about the refresh token, so it is treated as an
        // outage and the tokens stay.
        outcome.result = RefreshResult::outage;
        outcome.failure = AuthError::describe(e);
        qCCritical(lcAuth, "Session restore failed: %s", logText(outcome.failure).constData());
    }
    // The handlers above set the outcome instead of rethrowing, so failures reach this line too
    // and the flight is closed for those who joined.
    m_refreshFlight.finish(outcome);
    co_return outcome;
}

// Three ways out: a token to send, an empty optional when nobody is signed in, and an exception
// when the server is out of reach and the token in hand has run out.
QCoro::Task<std::optional<QString>> AccountService::accessToken()
{
    if (!m_session) {
        const std::optional<User> user = co_await restoreSession();
        if (!user || !m_session)
            co_return std::optional<QString>();
    }
    // Outside the margin no server call is made. With 40 s left of 3600 a refresh comes first; if
    // that meets an outage, the old token is still handed out for those 40 s.
    if (!m_session->expiresWithin(nowSecs(), marginFor(*m_session)))
        co_return std::optional<QString>(m_session->accessToken);

    const QString refresh = m_session->refreshToken;
    const RefreshOutcome outcome = co_await refreshGrant(refresh);
    if (outcome.result == RefreshResult::renewed && m_session)
        co_return std::optional<QString>(m_session->accessToken);
    if (outcome.result == RefreshResult::refused || !m_session)
        co_return std::optional<QString>();
    // Out of reach: the old token still serves until it really runs out.
    if (!m_session->expiresWithin(nowSecs(), 0))
        co_return std::optional<QString>(m_session->accessToken);
    throw AuthError(AuthError::networkError, outcome.failure);
}

// Hands back a new access token, not a refresh token. An outage, a refusal and a missing session
// all give an empty optional, so the caller cannot tell them apart.
QCoro::Task<std::optional<QString>> AccountService::refreshToken()
{
    if (!m_session) {
        std::optional<User> user;
        try {
            user = co_await restoreSession();
        } catch (const std::exception &e) {
            qCCritical(lcAuth, "Token refresh failed: %s", logText(AuthError::describe(e)).constData());
            co_return std::optional<QString>();
        }
        if (!user || !m_session)
            co_return std::optional<QString>();
    }
    // The server refused the token we hold: renew it, whatever its expiry says.
    const QString refresh = m_session->refreshToken;
    const RefreshOutcome outcome = co_await refreshGrant(refresh);
    if (outcome.result != RefreshResult::renewed || !m_session) {
        if (outcome.result == RefreshResult::outage)
            qCCritical(lcAuth, "Token refresh failed: %s", logText(outcome.failure).constData());
        co_return std::optional<QString>();
    }
    qCInfo(lcAuth, "Access token refreshed successfully");
    co_return std::optional<QString>(m_session->accessToken);
}

// ---- recovery and confirmation -----------------------------------------------------------------

QCoro::Task<void> AccountService::resetPassword(QString email)
{
    qCInfo(lcAuth, "Sending password reset email to: %s", logText(email).constData());
    try {
        // Needs no session and changes none: a user who is signed in stays so while the mail is on
        // its way.
        co_await m_api->recover(email);
    } catch (const std::exception &e) {
        qCCritical(lcAuth, "Password reset failed: %s", logText(AuthError::describe(e)).constData());
        throw authErrorFor(e);
    }
    qCInfo(lcAuth, "Password reset email sent");
}

QCoro::Task<void> AccountService::resendConfirmation(QString email)
{
    qCInfo(lcAuth, "Resending confirmation email to: %s", logText(email).constData());
    try {
        co_await m_api->resendSignup(email);
    } catch (const std::exception &e) {
        qCCritical(lcAuth, "Resend confirmation failed: %s", logText(AuthError::describe(e)).constData());
        throw authErrorFor(e);
    }
    qCInfo(lcAuth, "Confirmation email resent");
}

QCoro::Task<User> AccountService::verifyRecoveryToken(QString tokenHash)
{
    qCInfo(lcAuth, "Verifying recovery token");
    // Only the latest link counts: a failed one leaves no session of an earlier one behind.
    m_recoverySession.reset();
    std::optional<User> verified;
    try {
        const AuthReply reply = co_await m_api->verifyRecovery(tokenHash);
        // A reply may hold a user without a session. That is not enough here, because
        // updatePassword() needs the session's access token.
        if (!reply.session)
            throw AuthError(AuthError::unknown, QStringLiteral("Recovery link is invalid or has expired."));
        // Kept apart: the link lets its holder set a password, not use the account.
        m_recoverySession = reply.session;
        verified = reply.session->user;
    } catch (const AuthError &) {
        throw;
    } catch (const std::exception &e) {
        qCCritical(lcAuth, "Recovery token verification failed: %s", logText(AuthError::describe(e)).constData());
        throw authErrorFor(e);
    }
    qCInfo(lcAuth, "Recovery token verified for user: %s", logText(verified->id).constData());
    co_return *verified;
}

QCoro::Task<void> AccountService::updatePassword(QString newPassword)
{
    qCInfo(lcAuth, "Updating password for current user");
    try {
        // A missing recovery session is dressed as a 401 reply, so it takes the same logging and
        // mapping as a refusal by the server.
        if (!m_recoverySession)
            throw AuthApiError::http(401, QStringLiteral("no_session"), QStringLiteral("Auth session missing!"));
        // A copy, because endRecovery() may drop the recovery session while the call is waiting.
        const QString token = m_recoverySession->accessToken;
        co_await m_api->updatePassword(token, newPassword);
    } catch (const std::exception &e) {
        qCCritical(lcAuth, "Password update failed: %s", logText(AuthError::describe(e)).constData());
        // The recovery session is kept on failure, so the user can try another password without
        // asking for a new link.
        throw authErrorFor(e);
    }
    // The user signs in with the new password; the link's session has done its work.
    m_recoverySession.reset();
    qCInfo(lcAuth, "Password updated successfully");
}

void AccountService::endRecovery()
{
    m_recoverySession.reset();
}
