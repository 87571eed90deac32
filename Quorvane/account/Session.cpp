/*
 * Builds a Session from a server's JSON reply and reads single claims out of a JWT. Both tokens
 * and a user are required, while a missing expiry is filled from the next best source. The claim
 * readers decode the token without checking its signature, so they tell what it says, not that it
 * is genuine.
 */
#include "Session.h"

#include <QJsonDocument>
#include <QStringList>

std::optional<Session> Session::fromReply(const QJsonObject &reply, qint64 nowSecs)
{
    const QJsonValue access = reply.value(QLatin1String("access_token"));
    const QJsonValue refresh = reply.value(QLatin1String("refresh_token"));
    if (!access.isString() || access.toString().isEmpty() || !refresh.isString() || refresh.toString().isEmpty())
        return std::nullopt;
    const std::optional<User> user = User::fromBackend(reply.value(QLatin1String("user")).toObject());
    if (!user)
        return std::nullopt;
    Session s;
    s.accessToken = access.toString();
    s.refreshToken = refresh.toString();
    s.user = *user;
    const QJsonValue expiresAt = reply.value(QLatin1String("expires_at"));
    const QJsonValue expiresIn = reply.value(QLatin1String("expires_in"));
    // Zero, negative or non-numeric values count as absent. With no usable expires_at, nowSecs
    // 1000 and expires_in 3600 give 4600; with neither, the token's own exp claim decides, and 0
    // means unknown.
    if (expiresAt.isDouble() && expiresAt.toDouble() > 0)
        s.expiresAt = qint64(expiresAt.toDouble());
    else if (expiresIn.isDouble() && expiresIn.toDouble() > 0)
        s.expiresAt = nowSecs + qint64(expiresIn.toDouble());
    else
        s.expiresAt = jwtExpiry(s.accessToken);
    return s;
}

namespace {
QJsonValue jwtClaim(const QString &token, QLatin1String name)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return {};
    const QByteArray payload = QByteArray::fromBase64(parts.at(1).toLatin1(),
                                                      QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // Payloads that are not a JSON object yield an empty object, hence an undefined value, which
    // the callers turn into 0 or an empty string.
    return QJsonDocument::fromJson(payload).object().value(name);
}
} // namespace

qint64 jwtExpiry(const QString &token)
{
    const QJsonValue exp = jwtClaim(token, QLatin1String("exp"));
    return exp.isDouble() ? qint64(exp.toDouble()) : 0;
}

QString jwtIssuer(const QString &token)
{
    return jwtClaim(token, QLatin1String("iss")).toString();
}
