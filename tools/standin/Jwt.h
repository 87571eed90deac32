#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <optional>

// HS256 JSON Web Tokens, the shape the hosted backend issues.
namespace standin::jwt {

QByteArray sign(const QJsonObject &claims, const QByteArray &secret);
// The claims of a token signed with secret whose "exp" lies after nowSecs; otherwise none.
std::optional<QJsonObject> verify(const QByteArray &token, const QByteArray &secret, qint64 nowSecs);

} // namespace standin::jwt
