/*
 * Builds a User from the backend's record or from our own JSON, and writes that JSON. Both readers
 * share parseBackendTimestamp(), which returns UTC, but differ in strictness: fromBackend() drops
 * an unreadable date, while fromJson() refuses the whole object.
 */
#include "User.h"

#include <QRegularExpression>
#include <QUuid>

std::optional<QDateTime> parseBackendTimestamp(const QString &text)
{
    // Qt's ISODateWithMs reader takes "Z", "+hh:mm" and any number of fraction digits, but also
    // bare dates and odd forms; insist on a full date-time first.
    static const QRegularExpression shape(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}(\.\d{1,9})?(Z|[+-]\d{2}(:?\d{2})?)?$)"));
    // The text is checked first and then rewritten into the form Qt reads. For example, a time of
    // 10:20:30.123456+0530 becomes 10:20:30.123+05:30 and is returned as 04:50:30.123 UTC.
    const QRegularExpressionMatch parts = shape.match(text);
    if (!parts.hasMatch())
        return std::nullopt;
    const bool hasZone = parts.capturedLength(2) > 0;
    QString normalized = text;
    // The pattern guarantees a "T" or a space at index 10, so the write stays in range.
    normalized[10] = QLatin1Char('T');
    // Qt keeps milliseconds only; cut longer fractions so they still parse.
    static const QRegularExpression longFraction(QStringLiteral(R"(\.(\d{3})\d+)"));
    normalized.replace(longFraction, QStringLiteral(".\\1"));
    // "+hh" and "+hhmm" offsets as "+hh:mm".
    static const QRegularExpression shortOffset(QStringLiteral(R"(([+-]\d{2})(\d{2})?$)"));
    const QRegularExpressionMatch offset = shortOffset.match(normalized);
    // Date and time down to the seconds take 19 characters, so an offset cannot start earlier. "Z"
    // and "+hh:mm" do not match shortOffset and stay as they are.
    if (hasZone && offset.hasMatch() && offset.capturedStart() >= 19)
        normalized.replace(offset.capturedStart(), offset.capturedLength(),
                           offset.captured(1) + QLatin1Char(':') +
                               (offset.captured(2).isEmpty() ? QStringLiteral("00") : offset.captured(2)));
    QDateTime dt = QDateTime::fromString(normalized, Qt::ISODateWithMs);
    // The pattern checks only digits and separators; a month of 13 passes it and is refused here.
    if (!dt.isValid())
        return std::nullopt;
    // A timestamp without a zone is UTC on the backend.
    if (!hasZone)
        dt.setTimeSpec(Qt::UTC);
    return dt.toUTC();
}

std::optional<User> User::fromBackend(const QJsonObject &record)
{
    const QUuid uuid(record.value(QLatin1String("id")).toString());
    if (uuid.isNull())
        return std::nullopt;
    User user;
    // QUuid accepts an id with or without braces and in either case; this gives one spelling, so
    // ids can be compared as text.
    user.id = uuid.toString(QUuid::WithoutBraces).toUpper();
    const QJsonValue email = record.value(QLatin1String("email"));
    // An empty address counts as no address.
    if (email.isString() && !email.toString().isEmpty())
        user.email = email.toString();
    const QJsonValue created = record.value(QLatin1String("created_at"));
    if (created.isString())
        user.createdAt = parseBackendTimestamp(created.toString());
    return user;
}

QJsonObject User::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}};
    if (email)
        o.insert(QStringLiteral("email"), *email);
    if (createdAt)
        o.insert(QStringLiteral("createdAt"), createdAt->toUTC().toString(Qt::ISODateWithMs));
    return o;
}

std::optional<User> User::fromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(QLatin1String("id"));
    if (!id.isString())
        return std::nullopt;
    User user;
    user.id = id.toString();
    if (object.value(QLatin1String("email")).isString())
        user.email = object.value(QLatin1String("email")).toString();
    // A createdAt that is not text is treated as absent, but text that cannot be read fails the
    // object.
    if (object.value(QLatin1String("createdAt")).isString()) {
        user.createdAt = parseBackendTimestamp(object.value(QLatin1String("createdAt")).toString());
        if (!user.createdAt)
            return std::nullopt;
    }
    return user;
}
