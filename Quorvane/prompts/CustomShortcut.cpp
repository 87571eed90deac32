/*
 * Turns the backend's JSON rows into prompt values, reads and writes their timestamps, and maps
 * colour names to colours. Decoding is strict: decodeRows checks the reply's shape and hands each
 * object to decodeRow, which reads every field through small typed helpers. Whatever they reject
 * ends in one exception type, so a caller gets either the complete list or an error, never part of
 * a list.
 */
#include "CustomShortcut.h"

#include "CustomShortcutError.h"
#include "ui/Theme.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <limits>

// Compares every field, usage count and timestamps included, so a row that was merely used again
// counts as different. An absent key code also differs from a stored 0, although hasHotkey treats
// the two alike.
bool CustomShortcut::operator==(const CustomShortcut &o) const
{
    return id == o.id && name == o.name && prompt == o.prompt && icon == o.icon && color == o.color
        && keyCode == o.keyCode && keyModifiers == o.keyModifiers && usageCount == o.usageCount
        && lastUsedAt == o.lastUsedAt && createdAt == o.createdAt && updatedAt == o.updatedAt;
}

namespace CustomShortcutRows {

namespace {

// Being noreturn, it lets callers go on without an else branch, and lets decodeDate end on it
// without returning a value.
[[noreturn]] void fail(const QString &text)
{
    throw CustomShortcutDecodingError(text);
}

QString missing(const char *key)
{
    return QStringLiteral("The prompt list could not be read: \"%1\" is missing.").arg(QLatin1String(key));
}

QString mistyped(const char *key)
{
    return QStringLiteral("The prompt list could not be read: \"%1\" has the wrong type.").arg(QLatin1String(key));
}

// An explicit null is reported as missing, just like an absent key; only a value of another kind
// is reported as having the wrong type.
QJsonValue required(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        fail(missing(key));
    return v;
}

QString requiredString(const QJsonObject &row, const char *key)
{
    const QJsonValue v = required(row, key);
    if (!v.isString())
        fail(mistyped(key));
    return v.toString();
}

// A JSON number that is a whole number within [low, high]: 12.5 is not 12, and -1 is no key code.
double wholeNumber(const QJsonValue &v, const char *key, double low, double high)
{
    if (!v.isDouble())
        fail(mistyped(key));
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < low || d > high)
        fail(mistyped(key));
    return d;
}

// Absent and null both mean no value. The range check comes before the cast, because converting a
// double outside quint32's range is undefined behaviour.
std::optional<quint32> optionalUInt32(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return quint32(wholeNumber(v, key, 0, 4294967295.0));
}

// 2025-03-01T10:20:30.123456+00:00 (fraction optional only in the second reading).
std::optional<QDateTime> parseInternetDateTime(const QString &text, bool withFraction)
{
    static const QRegularExpression withFrac(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d+)(Z|[+-]\\d{2}:\\d{2})$"));
    // The empty group () stands where the fraction would be, so the zone is group 8 in both
    // patterns.
    static const QRegularExpression plain(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})()(Z|[+-]\\d{2}:\\d{2})$"));
    const QRegularExpressionMatch m = (withFraction ? withFrac : plain).match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QString fraction = m.captured(7);
    // Pads and cuts the fraction to three digits: "5" becomes "500", and "123456" becomes "123",
    // so finer digits are dropped rather than rounded.
    const int ms = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    // The patterns check digits only; this rejects impossible values such as February 30 or hour
    // 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8);
    int offset = 0;
    if (zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Seconds east of UTC. "+02:00" gives 7200, so 10:20:30 in that zone is returned as
        // 08:20:30 UTC.
        offset = (hours * 60 + minutes) * 60 * (zone.startsWith(u'-') ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

} // namespace

QDateTime decodeDate(const QJsonValue &value, const char *key)
{
    if (!value.isString())
        fail(mistyped(key));
    const QString text = value.toString();
    if (const auto t = parseInternetDateTime(text, true))
        return *t;
    if (const auto t = parseInternetDateTime(text, false))
        return *t;
    fail(QStringLiteral("Cannot decode date: ") + text);
}

// Whole seconds only: a time decoded with .123 is written without it, so it doesn't compare equal
// after a round trip.
QString encodeDate(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

CustomShortcut decodeRow(const QJsonObject &row)
{
    CustomShortcut s;
    const QString id = requiredString(row, "id");
    // The form is checked first because QUuid::fromString also accepts braces and answers
    // unreadable text with a null id instead of an error.
    static const QRegularExpression uuidForm(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!uuidForm.match(id).hasMatch())
        fail(mistyped("id"));
    s.id = QUuid::fromString(id);
    s.name = requiredString(row, "name");
    s.prompt = requiredString(row, "prompt");
    s.icon = requiredString(row, "icon");
    s.color = requiredString(row, "color");
    s.keyCode = optionalUInt32(row, "key_code");
    s.keyModifiers = optionalUInt32(row, "key_modifiers");
    const QJsonValue count = required(row, "usage_count");
    // Called only for its checks. The count itself is read with toInteger, since a double can't
    // hold every whole number above 2^53.
    wholeNumber(count, "usage_count", -9223372036854775808.0, 9223372036854775807.0);
    s.usageCount = count.toInteger();
    // The one optional timestamp: absent or null leaves it unset, but a value that is present must
    // be a readable date.
    const QJsonValue lastUsed = row.value(QLatin1String("last_used_at"));
    if (!lastUsed.isUndefined() && !lastUsed.isNull())
        s.lastUsedAt = decodeDate(lastUsed, "last_used_at");
    s.createdAt = decodeDate(required(row, "created_at"), "created_at");
    s.updatedAt = decodeDate(required(row, "updated_at"), "updated_at");
    return s;
}

// An empty body is a parse error and throws, while "[]" is a valid reply and gives an empty list.
QList<CustomShortcut> decodeRows(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        fail(QStringLiteral("The prompt list could not be read: the reply is not a list of rows."));
    QList<CustomShortcut> out;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject())
            fail(QStringLiteral("The prompt list could not be read: a row is not an object."));
        out << decodeRow(v.toObject());
    }
    return out;
}

} // namespace CustomShortcutRows

// Names are matched with exact case, so "Blue" falls through to orange. Purple is looked up in the
// theme; the other colours are fixed here.
QColor colorForName(const QString &name)
{
    static const QColor orange(0xFF, 0x95, 0x00);
    if (name == QLatin1String("orange"))
        return orange;
    if (name == QLatin1String("blue"))
        return QColor(0x00, 0x7A, 0xFF);
    if (name == QLatin1String("green"))
        return QColor(0x34, 0xC7, 0x59);
    if (name == QLatin1String("purple"))
        return Color::named(QStringLiteral("BrandPrimary"));
    if (name == QLatin1String("red"))
        return QColor(0xFF, 0x3B, 0x30);
    if (name == QLatin1String("pink"))
        return QColor(0xFF, 0x2D, 0x55);
    if (name == QLatin1String("yellow"))
        return QColor(0xFF, 0xCC, 0x00);
    if (name == QLatin1String("gray"))
        return QColor(0x8E, 0x8E, 0x93);
    return orange;
}
