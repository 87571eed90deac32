#pragma once

#include "AccountServiceProtocol.h"
#include "AuthError.h"
#include "Session.h"
#include "SingleFlight.h"
#include "TokenRefresher.h"
#include "platform/Clock.h"

#include <QObject>
#include <memory>

class AuthApi;
class TokenStore;

// The one owner of the account's session in this process: one auth client, one refresher, the
// current session in memory, written through to the secret store. Every client that sends the
// user's token borrows it here; two refreshers on one stored session would spend each other's
// rotating refresh token and sign the user out.
class AccountService final : public QObject, public AccountServiceProtocol, public TokenRefresher {
    Q_OBJECT
public:
    // Renew this long before the access token runs out (half the lifetime for very short ones).
    static constexpr qint64 refreshMarginSecs = 60;

    AccountService(TokenStore *tokenStore, AuthApi *api, Clock *clock, QObject *parent = nullptr);
    ~AccountService() override;
    static AccountService &shared();

    QCoro::Task<User> signUp(QString email, QString password) override;
    QCoro::Task<User> signIn(QString email, QString password) override;
    QCoro::Task<void> signOut() override;
    QCoro::Task<std::optional<User>> restoreSession() override;
    QCoro::Task<void> resetPassword(QString email) override;
    QCoro::Task<void> resendConfirmation(QString email) override;
    QCoro::Task<User> verifyRecoveryToken(QString tokenHash) override;
    QCoro::Task<void> updatePassword(QString newPassword) override;
    void endRecovery() override;
    std::optional<User> currentUser() const override { return m_currentUser; }
    std::optional<QString> storedSessionNotUsed() const override { return m_storedSessionNotUsed; }

    QCoro::Task<std::optional<QString>> accessToken() override;
    QCoro::Task<std::optional<QString>> refreshToken() override;

    // Writes both token items (access first); throws TokenStoreError.
    void saveSessionTokens(const Session &session);
    bool hasSession() const { return bool(m_session); }
    TokenStore *tokenStore() const { return m_tokenStore; }

Q_SIGNALS:
    // The session is over: signed out, or the backend refused to renew it. The tokens are gone
    // and nobody is signed in.
    void sessionEnded();
    // A session of a user other than the last one began (a sign-in, a restore): data kept per
    // account is fetched again.
    void userSignedIn();

private:
    enum class RefreshResult { renewed, refused, outage };
    struct RefreshOutcome {
        RefreshResult result = RefreshResult::outage;
        QString failure;
    };

    QCoro::Task<std::optional<User>> runRestore();
    QCoro::Task<std::optional<User>> restoreFromMemory();
    // GET /user: the user, or none when the server refused the access token. Throws
    // AuthError::networkError when it could not say.
    QCoro::Task<std::optional<User>> fetchUser(QString accessToken);
    // The refresh grant as the end of a restore.
    QCoro::Task<std::optional<User>> restoreByGrant(QString refreshToken);
    QCoro::Task<RefreshOutcome> refreshGrant(QString refreshToken);
    // Keeps a new session in memory and plans its renewal.
    void adopt(const Session &session);
    // Writes the session in memory through to the store when a write was refused before.
    void saveUnsaved();
    void forgetSession();
    // Signed out: nothing in memory, nothing stored (false when the store kept the tokens).
    bool endSession();
    void scheduleRefresh();
    qint64 nowSecs() const;
    qint64 marginFor(const Session &session) const;
    // What a failed operation becomes for the caller.
    static AuthError authErrorFor(const std::exception &error);

    TokenStore *m_tokenStore;
    AuthApi *m_api;
    Clock *m_clock;
    std::optional<Session> m_session;
    // Changes whenever m_session is replaced or dropped: an operation that awaited the server
    // checks it before acting on what it read earlier.
    quint64 m_generation = 0;
    bool m_unsaved = false;
    // The session a reset link opened: in memory only, for the password update, never the
    // signed-in session.
    std::optional<Session> m_recoverySession;
    std::optional<User> m_currentUser;
    std::optional<QString> m_storedSessionNotUsed;
    qint64 m_sessionLifetime = 0;
    Clock::TimerId m_refreshTimer = 0;
    SingleFlight<std::optional<User>> m_restoreFlight;
    SingleFlight<RefreshOutcome> m_refreshFlight;
};
