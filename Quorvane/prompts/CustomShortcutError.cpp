/*
 * Gives each error of the prompt store two texts: one the user reads, with its detail in full, and
 * one for the log, where server messages and suggestions go through logText first.
 */
#include "CustomShortcutError.h"

#include "platform/Log.h"

QString CustomShortcutError::errorDescription() const
{
    switch (m_kind) {
    case promptBlocked: return QStringLiteral("Content blocked: ") + m_detail;
    case networkError: return QStringLiteral("Network error: ") + m_detail;
    case serverError: return QStringLiteral("Server error: ") + m_detail;
    case shortcutLimitReached: return QStringLiteral("Maximum 10 custom prompts allowed");
    case shortcutNotFound: return QStringLiteral("Prompt not found");
    case unauthorized: return QStringLiteral("Please sign in to use custom prompts");
    }
    return {};
}

QString CustomShortcutError::logDescription() const
{
    switch (m_kind) {
    case promptBlocked: return QStringLiteral("Content blocked: ") + QString::fromUtf8(logText(m_detail));
    case serverError: return QStringLiteral("Server error: ") + QString::fromUtf8(logText(m_detail));
    // A network error's detail is logged as it is; the other three kinds here have fixed texts.
    default: return errorDescription();
    }
}

QString CustomShortcutDecodingError::logDescription() const
{
    static const QString datePrefix = QStringLiteral("Cannot decode date: ");
    // Only the text after the prefix goes through logText; other messages are logged whole.
    if (m_text.startsWith(datePrefix))
        return datePrefix + QString::fromUtf8(logText(m_text.mid(datePrefix.size())));
    return m_text;
}
