/*
 * Answers account calls from memory, with no network. A call is written to calls, waits at gate,
 * runs its fail function if one is set, and after that touches tokens or issues a session. So a
 * call held at the gate already shows in calls, and a thrown failure leaves issued and both token
 * lists as they were. issue() feeds validAccessTokens, which getUser checks, while refreshSession
 * keeps its own list of tokens already used.
 */
#pragma once

#include "FakeAccountServices.h"
#include "account/AuthApi.h"

#include <QJsonDocument>
#include <QStringList>
#include <functional>

// The auth API with scripted answers. Each call is recorded ("refresh:<token>", "user:<token>", ...)
// and waits at the gate when it is closed.
class FakeAuthApi : public AuthApi {
public:
    // Issues sessions with tokens "access-N" / "refresh-N" that expire lifetimeSecs after nowSecs().
    std::function<qint64()> nowSecs = [] { return qint64(1767258000); };
    // Read at each issue(), so a change reaches later sessions only. With the defaults expiresAt
    // is 1767258000 + 3600 = 1767261600.
    qint64 lifetimeSecs = 3600;
    User user{QStringLiteral("6F1C2A34-0000-4000-8000-00000000000A"), QStringLiteral("a@example.com"), std::nullopt};

    // Failures per call kind; an empty function means success.
    std::function<void()> failSignUp, failSignIn, failRefresh, failGetUser, failLogout, failRecover, failResend,
        failVerify, failUpdate;
    // signUp then answers with a user and no session: issue() does not run and no token becomes
    // valid.
    bool signUpNeedsConfirmation = false;
    bool verifyWithoutSession = false;

    // In order of arrival, not of completion: an entry is added before the gate.
    QStringList calls;
    // Neither refreshSession nor logout takes a token out, so an older access token goes on being
    // accepted until a test removes it.
    QStringList validAccessTokens; // getUser accepts these
    QStringList spentRefreshTokens; // presented once: the backend ends the session if one comes back
    FakeGate gate;
    FakeGate userGate; // getUser alone waits here too
    int issued = 0;

    // Counts up first, so the first session holds access-1 and refresh-1. The refresh token is not
    // noted anywhere: refreshSession takes any text that is not yet spent.
    Session issue()
    {
        ++issued;
        Session s;
        s.accessToken = QStringLiteral("access-%1").arg(issued);
        s.refreshToken = QStringLiteral("refresh-%1").arg(issued);
        s.expiresAt = nowSecs() + lifetimeSecs;
        s.user = user;
        validAccessTokens << s.accessToken;
        return s;
    }

    QCoro::Task<AuthReply> signUp(QString email, QString password) override
    {
        calls << QStringLiteral("signup:%1:%2").arg(email, password);
        co_await waitGate();
        if (failSignUp)
            failSignUp();
        AuthReply r;
        if (signUpNeedsConfirmation)
            r.user = user;
        else
            r.session = issue();
        co_return r;
    }
    QCoro::Task<Session> signInWithPassword(QString email, QString password) override
    {
        calls << QStringLiteral("password:%1:%2").arg(email, password);
        co_await waitGate();
        if (failSignIn)
            failSignIn();
        co_return issue();
    }
    QCoro::Task<Session> refreshSession(QString refreshToken) override
    {
        calls << QStringLiteral("refresh:%1").arg(refreshToken);
        co_await waitGate();
        if (failRefresh)
            failRefresh();
        // Checked after the gate: of two calls held with the same token, the first to resume gets
        // a session and the other this 400.
        if (spentRefreshTokens.contains(refreshToken))
            throw AuthApiError::http(400, QStringLiteral("refresh_token_already_used"),
                                     QStringLiteral("Invalid Refresh Token: Already Used"));
        // Reached only when failRefresh did not throw, so a token whose refresh met an outage can
        // be presented again.
        spentRefreshTokens << refreshToken;
        co_return issue();
    }
    QCoro::Task<User> getUser(QString accessToken) override
    {
        calls << QStringLiteral("user:%1").arg(accessToken);
        co_await waitGate();
        {
            // A second wait, after gate, lets a test hold getUser while other calls pass. The
            // block ends the awaiter before the answer is formed.
            FakeGate::Awaiter held{&userGate};
            co_await held;
        }
        if (failGetUser)
            failGetUser();
        if (!validAccessTokens.contains(accessToken))
            throw AuthApiError::http(401, QStringLiteral("bad_jwt"), QStringLiteral("invalid JWT: token is expired"));
        co_return User(user);
    }
    QCoro::Task<void> logout(QString accessToken) override
    {
        calls << QStringLiteral("logout:%1").arg(accessToken);
        co_await waitGate();
        if (failLogout)
            failLogout();
    }
    QCoro::Task<void> recover(QString email) override
    {
        calls << QStringLiteral("recover:%1").arg(email);
        co_await waitGate();
        if (failRecover)
            failRecover();
    }
    QCoro::Task<void> resendSignup(QString email) override
    {
        calls << QStringLiteral("resend:%1").arg(email);
        co_await waitGate();
        if (failResend)
            failResend();
    }
    QCoro::Task<AuthReply> verifyRecovery(QString tokenHash) override
    {
        calls << QStringLiteral("verify:%1").arg(tokenHash);
        co_await waitGate();
        if (failVerify)
            failVerify();
        AuthReply r;
        if (verifyWithoutSession)
            r.user = user;
        else
            r.session = issue();
        co_return r;
    }
    QCoro::Task<void> updatePassword(QString accessToken, QString password) override
    {
        calls << QStringLiteral("update:%1:%2").arg(accessToken, password);
        co_await waitGate();
        if (failUpdate)
            failUpdate();
    }

    // The lambda keeps the two pointers, not the text behind them: pass string literals or storage
    // that outlives the returned function.
    static std::function<void()> refusal(const char *code, const char *message, int status = 400)
    {
        return [=] { throw AuthApiError::http(status, QString::fromLatin1(code), QString::fromLatin1(message)); };
    }
    // No error code, so a caller has just the status and the text to go by.
    static std::function<void()> outage(int status = 503)
    {
        return [=] { throw AuthApiError::http(status, QString(), QStringLiteral("Service Unavailable")); };
    }
    // A transport error, unlike the two above: no HTTP status came back at all.
    static std::function<void()> timeout()
    {
        return [] { throw AuthApiError::transport(QStringLiteral("The network request timed out.")); };
    }

private:
    QCoro::Task<void> waitGate()
    {
        FakeGate::Awaiter awaiter{&gate};
        co_await awaiter;
    }
};
