#pragma once

#include "AuthApi.h"

#include <QString>

class Clock;
class HttpTransport;
struct HttpRequest;
struct HttpResponse;

// The auth REST API of the backend ("<backend>/auth/v1"), spoken over the app's HTTP layer.
class AuthApiClient final : public AuthApi {
public:
    AuthApiClient(HttpTransport *transport, QString backendURL, QString publicKey, Clock *clock);

    QCoro::Task<AuthReply> signUp(QString email, QString password) override;
    QCoro::Task<Session> signInWithPassword(QString email, QString password) override;
    QCoro::Task<Session> refreshSession(QString refreshToken) override;
    QCoro::Task<User> getUser(QString accessToken) override;
    QCoro::Task<void> logout(QString accessToken) override;
    QCoro::Task<void> recover(QString email) override;
    QCoro::Task<void> resendSignup(QString email) override;
    QCoro::Task<AuthReply> verifyRecovery(QString tokenHash) override;
    QCoro::Task<void> updatePassword(QString accessToken, QString password) override;

    // The refusal a non-2xx reply carries: its status, error code and message.
    static AuthApiError errorFrom(const HttpResponse &response);

private:
    HttpRequest request(const QByteArray &method, const QString &path, const QString &accessToken = {}) const;
    // Sends; a non-2xx answer or a transport failure throws AuthApiError.
    QCoro::Task<HttpResponse> call(HttpRequest request);
    Session sessionFrom(const HttpResponse &response) const;
    AuthReply replyFrom(const HttpResponse &response) const;

    HttpTransport *m_transport;
    QString m_backendURL;
    QString m_publicKey;
    Clock *m_clock;
};
