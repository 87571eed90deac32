/*
 * Turns each auth operation into one HTTP request below /auth/v1 and its reply into a session, a
 * user or both. The operations build their request with request() and send it through call(),
 * which lets only successful replies through to the parsing helpers. A refused address, a failed
 * transfer, an error status and a reply without the expected fields all surface as AuthApiError,
 * where status 0 marks the cases in which the server gave no usable answer. No session is kept
 * here: tokens come in as arguments with each call.
 */
#include "AuthApiClient.h"

#include "net/Http.h"
#include "platform/Clock.h"

#include <QJsonObject>

AuthApiClient::AuthApiClient(HttpTransport *transport, QString backendURL, QString publicKey, Clock *clock)
    : m_transport(transport), m_backendURL(std::move(backendURL)), m_publicKey(std::move(publicKey)), m_clock(clock)
{
}

HttpRequest AuthApiClient::request(const QByteArray &method, const QString &path, const QString &accessToken) const
{
    const std::optional<QUrl> url = Http::endpointURL(m_backendURL, QStringLiteral("/auth/v1") + path);
    // Thrown before anything is sent. With status 0 it does not count as a refusal, so a wrong
    // address setting does not cost the user the stored tokens.
    if (!url)
        throw AuthApiError::transport(NetworkError(NetworkError::addressRefused).errorDescription());
    HttpRequest r;
    r.method = method;
    r.url = *url;
    r.setHeader("apikey", m_publicKey);
    // Sign-up, the token grants and the recovery calls pass no access token and go out with the
    // project key alone.
    if (!accessToken.isEmpty())
        r.setBearer(accessToken);
    return r;
}

AuthApiError AuthApiClient::errorFrom(const HttpResponse &response)
{
    // A body that is not a JSON object, such as a proxy's HTML page, is treated as empty and ends
    // in the fallback message below.
    const QJsonObject body = response.jsonObject().value_or(QJsonObject());
    const auto text = [&body](std::initializer_list<const char *> keys) {
        // The first non-empty string wins, and values of other types are skipped: a numeric "code"
        // next to "error": "invalid_grant" yields invalid_grant, which isGrantRefusal() needs to
        // recognize.
        for (const char *key : keys) {
            const QJsonValue v = body.value(QLatin1String(key));
            if (v.isString() && !v.toString().isEmpty())
                return v.toString();
        }
        return QString();
    };
    QString code = text({"error_code", "code", "error"});
    QString message = text({"msg", "error_description", "message", "error"});
    // A 502 without readable text becomes "Request failed (status 502).", so the message is not
    // empty.
    if (message.isEmpty())
        message = QStringLiteral("Request failed (status %1).").arg(response.status);
    return AuthApiError::http(response.status, code, message);
}

// The request is taken by value, so it lives in the coroutine frame for as long as the transfer is
// awaited.
QCoro::Task<HttpResponse> AuthApiClient::call(HttpRequest request)
{
    HttpResponse response;
    try {
        response = co_await m_transport->send(request);
    } catch (const NetworkError &e) {
        // Translated here so that callers have one error type to handle for transport and server
        // failures alike.
        throw AuthApiError::transport(e.errorDescription());
    }
    if (!response.isSuccess())
        throw errorFrom(response);
    co_return response;
}

Session AuthApiClient::sessionFrom(const HttpResponse &response) const
{
    const std::optional<Session> s =
        Session::fromReply(response.jsonObject().value_or(QJsonObject()), m_clock->now().toSecsSinceEpoch());
    // A success status with an unusable body is reported with status 0. During a refresh this
    // counts as an outage, so the stored tokens are not cleared over it.
    if (!s)
        throw AuthApiError::transport(NetworkError(NetworkError::invalidReply).errorDescription());
    return *s;
}

AuthReply AuthApiClient::replyFrom(const HttpResponse &response) const
{
    const QJsonObject body = response.jsonObject().value_or(QJsonObject());
    AuthReply reply;
    // The presence of access_token decides. Once it is there, an incomplete session throws instead
    // of passing as a reply with a user alone.
    if (body.contains(QLatin1String("access_token"))) {
        reply.session = sessionFrom(response);
        reply.user = reply.session->user;
        return reply;
    }
    // No session issued: the user record, alone or under "user".
    const QJsonObject record = body.value(QLatin1String("user")).isObject() ? body.value(QLatin1String("user")).toObject() : body;
    reply.user = User::fromBackend(record);
    // With neither a session nor a user the reply tells the caller nothing, so it is an error
    // rather than an empty AuthReply.
    if (!reply.user)
        throw AuthApiError::transport(NetworkError(NetworkError::invalidReply).errorDescription());
    return reply;
}

QCoro::Task<AuthReply> AuthApiClient::signUp(QString email, QString password)
{
    HttpRequest r = request("POST", QStringLiteral("/signup"));
    r.setJsonBody(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    const HttpResponse response = co_await call(std::move(r));
    co_return replyFrom(response);
}

QCoro::Task<Session> AuthApiClient::signInWithPassword(QString email, QString password)
{
    HttpRequest r = request("POST", QStringLiteral("/token?grant_type=password"));
    r.setJsonBody(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    const HttpResponse response = co_await call(std::move(r));
    co_return sessionFrom(response);
}

QCoro::Task<Session> AuthApiClient::refreshSession(QString refreshToken)
{
    // The same endpoint as the password sign-in; the grant type in the query tells them apart.
    HttpRequest r = request("POST", QStringLiteral("/token?grant_type=refresh_token"));
    r.setJsonBody(QJsonObject{{QStringLiteral("refresh_token"), refreshToken}});
    const HttpResponse response = co_await call(std::move(r));
    co_return sessionFrom(response);
}

QCoro::Task<User> AuthApiClient::getUser(QString accessToken)
{
    HttpRequest r = request("GET", QStringLiteral("/user"), accessToken);
    const HttpResponse response = co_await call(std::move(r));
    const std::optional<User> user = User::fromBackend(response.jsonObject().value_or(QJsonObject()));
    if (!user)
        throw AuthApiError::transport(NetworkError(NetworkError::invalidReply).errorDescription());
    co_return *user;
}

QCoro::Task<void> AuthApiClient::logout(QString accessToken)
{
    // The global scope asks the server to end the user's sessions on other devices as well, not
    // just this one.
    HttpRequest r = request("POST", QStringLiteral("/logout?scope=global"), accessToken);
    const HttpResponse response = co_await call(std::move(r));
    Q_UNUSED(response);
}

QCoro::Task<void> AuthApiClient::recover(QString email)
{
    HttpRequest r = request("POST", QStringLiteral("/recover"));
    r.setJsonBody(QJsonObject{{QStringLiteral("email"), email}});
    const HttpResponse response = co_await call(std::move(r));
    Q_UNUSED(response);
}

QCoro::Task<void> AuthApiClient::resendSignup(QString email)
{
    HttpRequest r = request("POST", QStringLiteral("/resend"));
    r.setJsonBody(QJsonObject{{QStringLiteral("type"), QStringLiteral("signup")}, {QStringLiteral("email"), email}});
    const HttpResponse response = co_await call(std::move(r));
    Q_UNUSED(response);
}

QCoro::Task<AuthReply> AuthApiClient::verifyRecovery(QString tokenHash)
{
    HttpRequest r = request("POST", QStringLiteral("/verify"));
    // No access token goes along: the hash from the link is the only proof sent.
    r.setJsonBody(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("recovery")}, {QStringLiteral("token_hash"), tokenHash}});
    const HttpResponse response = co_await call(std::move(r));
    co_return replyFrom(response);
}

QCoro::Task<void> AuthApiClient::updatePassword(QString accessToken, QString password)
{
    // Shares its path with getUser() and differs by method. The body names no user, so the access
    // token alone decides whose password is changed.
    HttpRequest r = request("PUT", QStringLiteral("/user"), accessToken);
    r.setJsonBody(QJsonObject{{QStringLiteral("password"), password}});
    const HttpResponse response = co_await call(std::move(r));
    Q_UNUSED(response);
}
