#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

// A user's own AI prompt: one row of the backend's "custom_shortcuts" table.
struct CustomShortcut {
    QUuid id;
    QString name;
    QString prompt; // the instruction; the AI proxy looks it up by id, the client never sends it to run
    QString icon;   // a symbol name
    QString color;  // a colour name (colorForName)
    std::optional<quint32> keyCode;
    std::optional<quint32> keyModifiers;
    qint64 usageCount = 0;
    std::optional<QDateTime> lastUsedAt;
    QDateTime createdAt;
    QDateTime updatedAt;

    static constexpr int maxNameLength = 20;
    static constexpr int maxPromptLength = 500;
    static constexpr int maxPerUser = 10;

    // A hot key is a key code other than 0; an absent mask next to it counts as 0.
    bool hasHotkey() const { return keyCode && *keyCode != 0; }

    bool operator==(const CustomShortcut &o) const;
    bool operator!=(const CustomShortcut &o) const { return !(*this == o); }
};

class QColor;
class QJsonValue;

namespace CustomShortcutRows {
// One row object; throws CustomShortcutDecodingError. Keys other than the eleven are ignored.
CustomShortcut decodeRow(const QJsonObject &row);
// A reply holding an array of rows; one row that does not read fails the whole reply.
QList<CustomShortcut> decodeRows(const QByteArray &body);
// A timestamp: ISO 8601 with fractional seconds, else without; throws "Cannot decode date: <text>".
QDateTime decodeDate(const QJsonValue &value, const char *key);
// "2025-03-01T10:20:30Z": the form the client writes.
QString encodeDate(const QDateTime &time);
} // namespace CustomShortcutRows

// The colour of a prompt's colour name; any name outside the palette is orange.
QColor colorForName(const QString &name);
