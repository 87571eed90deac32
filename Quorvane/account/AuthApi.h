#pragma once

#include "Session.h"
#include "platform/LocalizedError.h"

#include <QCoro/QCoroTask>
#include <optional>

// A failure of one auth API call: the server's refusal (status, error code, message) or a
// transport failure (fixed text containing "network").
class AuthApiError : public LocalizedError {
public:
    static AuthApiError transport(QString text) { return AuthApiError(0, {}, std::move(text)); }
    static AuthApiError http(int status, QString code, QString message)
    {
        return AuthApiError(status, std::move(code), std::move(message));
    }

    bool isTransport() const { return m_status == 0; }
    int status() const { return m_status; }
    QString code() const { return m_code; }
    QString message() const { return m_message; }
    QString errorDescription() const override { return m_message; }

    // The server turned the credentials down (rather than failing or being out of reach).
    bool isRefusal() const { return m_status >= 400 && m_status < 500 && m_status != 408 && m_status != 429; }
    // A refresh grant refused for the refresh token itself (spent, unknown, its session or user gone),
    // not for a wrong project key or a server fault: only this ends a session.
    bool isGrantRefusal() const
    {
        static const char *const codes[] = {"invalid_grant", "refresh_token_not_found", "refresh_token_already_used",
                                            "session_not_found", "session_expired", "user_not_found", "user_banned"};
        if (m_status < 400 || m_status > 403)
            return false;
        for (const char *c : codes) {
            if (m_code == QLatin1String(c))
                return true;
        }
        return false;
    }

private:
    AuthApiError(int status, QString code, QString message)
        : m_status(status), m_code(std::move(code)), m_message(std::move(message))
    {
    }
    int m_status;
    QString m_code;
    QString m_message;
};

// What sign-up and verification answer: a session, or the user alone when none was issued.
struct AuthReply {
    std::optional<Session> session;
    std::optional<User> user;
};

// The auth REST API, one call per endpoint. Every call throws AuthApiError on failure.
class AuthApi {
public:
    virtual ~AuthApi() = default;
    virtual QCoro::Task<AuthReply> signUp(QString email, QString password) = 0;
    virtual QCoro::Task<Session> signInWithPassword(QString email, QString password) = 0;
    virtual QCoro::Task<Session> refreshSession(QString refreshToken) = 0;
    virtual QCoro::Task<User> getUser(QString accessToken) = 0;
    virtual QCoro::Task<void> logout(QString accessToken) = 0;
    virtual QCoro::Task<void> recover(QString email) = 0;
    virtual QCoro::Task<void> resendSignup(QString email) = 0;
    virtual QCoro::Task<AuthReply> verifyRecovery(QString tokenHash) = 0;
    virtual QCoro::Task<void> updatePassword(QString accessToken, QString password) = 0;
};
