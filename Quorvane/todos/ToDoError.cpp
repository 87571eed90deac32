/*
 * Turns a to-do failure into one text for the user and one for the log; they differ just for a
 * server error, whose outside part reaches the log through logText().
 */
#include "ToDoError.h"

#include "platform/Log.h"

QString ToDoError::errorDescription() const
{
    switch (m_kind) {
    case serverError:
        return QStringLiteral("Server error: ") + message();
    case notAuthenticated:
        return QStringLiteral("Please sign in to use to-dos");
    case emptyText:
        return QStringLiteral("To-do text cannot be empty");
    }
    return {};
}

QString ToDoError::logDescription() const
{
    if (m_kind == serverError)
        return QStringLiteral("Server error: ") + m_ours + (m_outside.isEmpty() ? QString() : QString::fromUtf8(logText(m_outside)));
    return errorDescription();
}
