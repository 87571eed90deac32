#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QVariantMap>

enum class MessageRole { user, assistant };

// One message of the screenshot chat.
struct ChatMessage {
    QUuid id;
    MessageRole role = MessageRole::user;
    QString content;
    QDateTime timestamp;

    static ChatMessage make(MessageRole role, const QString &content, const QDateTime &now)
    {
        return ChatMessage{QUuid::createUuid(), role, content, now};
    }
    // What the views read: id (text), role ("user" or "assistant"), content.
    QVariantMap toVariant() const
    {
        return {{QStringLiteral("id"), id.toString(QUuid::WithoutBraces)},
                {QStringLiteral("role"), role == MessageRole::user ? QStringLiteral("user") : QStringLiteral("assistant")},
                {QStringLiteral("content"), content}};
    }
};
