#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "platform/LocalizedError.h"

// How a to-do's due day stands against today.
enum class DueDateStatus { overdue, dueToday, dueTomorrow, dueThisWeek, dueLater, noDueDate };

// One row of the table "todos" as it arrives, every value as it came.
struct ToDoItemDTO {
    QString id;
    QString userId;
    QString text;
    bool isCompleted = false;
    QString createdAt;
    std::optional<QString> completedAt;
    std::optional<QString> dueDate;
    std::optional<QString> sourceText;
    std::optional<QString> extractionId;
    std::optional<qint64> position;

    // Throws ToDoDecodingError for a missing required key or a value of the wrong JSON type.
    static ToDoItemDTO fromJson(const QJsonObject &row);
    // A reply body: a JSON array of rows. One unreadable row fails the whole reply.
    static QList<ToDoItemDTO> listFromJson(const QByteArray &body);
};

// A table reply that could not be read. Names the key, never a value (rows quote the user's text).
class ToDoDecodingError : public LocalizedError {
public:
    explicit ToDoDecodingError(QString reason) : m_reason(std::move(reason)) {}
    QString errorDescription() const override
    {
        return QStringLiteral("The data couldn't be read: ") + m_reason;
    }
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

// One to-do of the signed-in user.
struct ToDoItem {
    QUuid id;
    QString text;
    bool isCompleted = false;
    QDateTime createdAt;
    std::optional<QDateTime> completedAt;
    std::optional<QDate> dueDate;
    std::optional<QString> sourceText;
    std::optional<QUuid> extractionId;
    qint64 position = 0;

    ToDoItem() = default;
    // From a row; what cannot be read falls back (a fresh id, now for the creation time, none for
    // the optional values). now: the current time, for a creation time that cannot be read.
    ToDoItem(const ToDoItemDTO &dto, const QDateTime &now);

    // By calendar days from today; a day across a clock change still counts as one.
    DueDateStatus dueDateStatus(const QDate &today) const;

    bool operator==(const ToDoItem &o) const = default;
};

namespace ToDoDates {
// An RFC 3339 date-time ("2025-03-01T10:20:30.123456+00:00", "...30Z"); none for anything else,
// a bare date or a time without a zone included.
std::optional<QDateTime> readTimestamp(const QString &text);
// "yyyy-MM-dd"; none for anything else.
std::optional<QDate> readDay(const QString &text);
// "yyyy-MM-dd" in Gregorian ASCII digits, whatever the user's locale.
QString writeDay(const QDate &day);
// "2025-03-04T09:05:07Z".
QString writeTimestamp(const QDateTime &time);
} // namespace ToDoDates
