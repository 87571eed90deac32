#include "ToDoItem.h"

#include "account/User.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace {

// A null value is not undefined, so it passes the first check and is reported as "is not a
// string", not as a missing key.
QString requiredString(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isUndefined())
        throw ToDoDecodingError(QStringLiteral("the key \"%1\" is missing.").arg(QLatin1String(key)));
    if (!v.isString())
        throw ToDoDecodingError(QStringLiteral("\"%1\" is not a string.").arg(QLatin1String(key)));
    return v.toString();
}

// Missing and null both read as absent.
std::optional<QString> optionalString(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw ToDoDecodingError(QStringLiteral("\"%1\" is not a string.").arg(QLatin1String(key)));
    return v.toString();
}

// For 7 both toInteger calls give 7 and the value passes; for 2.5 they give 0 and 1, so the row is
// refused instead of being rounded.
std::optional<qint64> optionalInteger(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // toInteger gives its fallback for a fraction or a number out of range: two fallbacks tell.
    if (!v.isDouble() || v.toInteger(0) != v.toInteger(1))
        throw ToDoDecodingError(QStringLiteral("\"%1\" is not an integer.").arg(QLatin1String(key)));
    return v.toInteger();
}

// QUuid also takes other spellings, such as braces, and gives a null id for text it cannot parse.
// Checking the shape first turns such text into an absent value, so the caller picks the fallback.
std::optional<QUuid> readUuid(const QString &text)
{
    static const QRegularExpression shape(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    return QUuid(text);
}

} // namespace

ToDoItemDTO ToDoItemDTO::fromJson(const QJsonObject &row)
{
    ToDoItemDTO dto;
    dto.id = requiredString(row, "id");
    dto.userId = requiredString(row, "user_id");
    dto.text = requiredString(row, "text");
    // Has no fallback: 0, 1, "true" and null are all refused, since a wrong guess would move the
    // item between pending and completed.
    const QJsonValue completed = row.value(QLatin1String("is_completed"));
    if (completed.isUndefined())
        throw ToDoDecodingError(QStringLiteral("the key \"is_completed\" is missing."));
    if (!completed.isBool())
        throw ToDoDecodingError(QStringLiteral("\"is_completed\" is not a boolean."));
    dto.isCompleted = completed.toBool();
    dto.createdAt = requiredString(row, "created_at");
    dto.completedAt = optionalString(row, "completed_at");
    dto.dueDate = optionalString(row, "due_date");
    dto.sourceText = optionalString(row, "source_text");
    dto.extractionId = optionalString(row, "extraction_id");
    dto.position = optionalInteger(row, "position");
    return dto;
}

QList<ToDoItemDTO> ToDoItemDTO::listFromJson(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw ToDoDecodingError(QStringLiteral("the reply is not JSON."));
    if (!doc.isArray())
        throw ToDoDecodingError(QStringLiteral("the reply is not a list of rows."));
    QList<ToDoItemDTO> rows;
    int index = 0;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject())
            throw ToDoDecodingError(QStringLiteral("row %1 is not an object.").arg(index));
        try {
            rows << fromJson(v.toObject());
        } catch (const ToDoDecodingError &e) {
            // The index counts from zero, so a fault in the second row reads "row 1: ...".
            throw ToDoDecodingError(QStringLiteral("row %1: ").arg(index) + e.reason());
        }
        ++index;
    }
    return rows;
}

ToDoItem::ToDoItem(const ToDoItemDTO &dto, const QDateTime &now)
    : id(readUuid(dto.id).value_or(QUuid::createUuid())),
      text(dto.text),
      isCompleted(dto.isCompleted),
      createdAt(ToDoDates::readTimestamp(dto.createdAt).value_or(now)),
      sourceText(dto.sourceText),
      position(dto.position.value_or(0))
{
    // An unreadable completion time leaves completedAt empty but isCompleted as the row had it, so
    // a completed item may have no time.
    if (dto.completedAt)
        completedAt = ToDoDates::readTimestamp(*dto.completedAt);
    if (dto.dueDate)
        dueDate = ToDoDates::readDay(*dto.dueDate);
    if (dto.extractionId)
        extractionId = readUuid(*dto.extractionId);
}

DueDateStatus ToDoItem::dueDateStatus(const QDate &today) const
{
    if (!dueDate)
        return DueDateStatus::noDueDate;
    // With today 10 March, the 9th gives -1 (overdue), the 11th gives 1 (tomorrow), the 17th gives
    // 7 (this week) and the 18th gives 8 (later). The week is the next seven days, not the
    // calendar week.
    const qint64 days = today.daysTo(*dueDate);
    if (days < 0)
        return DueDateStatus::overdue;
    if (days == 0)
        return DueDateStatus::dueToday;
    if (days == 1)
        return DueDateStatus::dueTomorrow;
    if (days <= 7)
        return DueDateStatus::dueThisWeek;
    return DueDateStatus::dueLater;
}

namespace ToDoDates {

std::optional<QDateTime> readTimestamp(const QString &text)
{
    // Qt's own ISO reader also takes bare dates and times without a zone: insist on the full form.
    static const QRegularExpression rfc3339(
        QStringLiteral(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{1,9})?(Z|[+-][0-9]{2}:[0-9]{2})$)"));
    if (!rfc3339.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks only the layout; a month 13 matches it and is left to this parser.
    return parseBackendTimestamp(text);
}

std::optional<QDate> readDay(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}$)"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    // "2025-02-30" has the right shape but is no real day, so validity is checked as well.
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid())
        return std::nullopt;
    return day;
}

QString writeDay(const QDate &day)
{
    return day.toString(Qt::ISODate);
}

QString writeTimestamp(const QDateTime &time)
{
    // Converting to UTC first gives the "Z" ending, and this format drops fractions:
    // 10:05:07.900+01:00 becomes 09:05:07Z.
    return time.toUTC().toString(Qt::ISODate);
}

} // namespace ToDoDates
