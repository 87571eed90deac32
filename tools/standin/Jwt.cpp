/*
 * Builds and checks tokens made of three base64url parts joined by dots: header, claims and an
 * HMAC-SHA256 over the first two. verify recomputes the MAC over the text as received, so key
 * order and spacing in the JSON cannot matter, and it parses the claims only after the MAC has
 * matched.
 */
#include "Jwt.h"

#include <QJsonDocument>
#include <QList>
#include <QMessageAuthenticationCode>

namespace standin::jwt {

namespace {
constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray mac(const QByteArray &input, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(input, secret, QCryptographicHash::Sha256);
}

// Looks at every byte even after a mismatch, so the time taken does not tell how many leading
// bytes were right. Only a difference in length returns early.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::optional<QJsonObject> decodePart(const QByteArray &part)
{
    // Strict decoding: a stray character fails the part instead of being skipped.
    const auto bytes = QByteArray::fromBase64Encoding(part, kB64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes.decoded);
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}
} // namespace

QByteArray sign(const QJsonObject &claims, const QByteArray &secret)
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QByteArray input = QJsonDocument(header).toJson(QJsonDocument::Compact).toBase64(kB64) + '.'
                             + QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kB64);
    return input + '.' + mac(input, secret).toBase64(kB64);
}

std::optional<QJsonObject> verify(const QByteArray &token, const QByteArray &secret, qint64 nowSecs)
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3 || secret.isEmpty())
        return std::nullopt;
    const auto header = decodePart(parts[0]);
    if (!header || header->value(QLatin1String("alg")).toString() != QLatin1String("HS256"))
        return std::nullopt;
    const QByteArray expected = mac(parts[0] + '.' + parts[1], secret).toBase64(kB64);
    if (!sameBytes(expected, parts[2]))
        return std::nullopt;
    const auto claims = decodePart(parts[1]);
    if (!claims)
        return std::nullopt;
    const QJsonValue exp = claims->value(QLatin1String("exp"));
    // A missing or non-numeric "exp" is refused, and the boundary counts as expired: exp 100
    // passes at 99 but not at 100.
    if (!exp.isDouble() || qint64(exp.toDouble()) <= nowSecs)
        return std::nullopt;
    return claims;
}

} // namespace standin::jwt
