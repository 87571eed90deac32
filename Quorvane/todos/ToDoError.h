#pragma once

#include "platform/LocalizedError.h"

// What a to-do operation reports to the user.
class ToDoError : public LocalizedError {
public:
    enum Kind { serverError, notAuthenticated, emptyText };

    // ours: our own words; outside: the server's reply text, appended to them.
    static ToDoError server(QString ours, QString outside = {})
    {
        return ToDoError(serverError, std::move(ours), std::move(outside));
    }
    static ToDoError make(Kind kind) { return ToDoError(kind, {}, {}); }

    Kind kind() const { return m_kind; }
    QString message() const { return m_ours + m_outside; }
    QString errorDescription() const override;
    // The server's words (a reply may quote the user's row) only through logText().
    QString logDescription() const override;

private:
    ToDoError(Kind kind, QString ours, QString outside)
        : m_kind(kind), m_ours(std::move(ours)), m_outside(std::move(outside))
    {
    }

    Kind m_kind;
    QString m_ours;
    QString m_outside;
};
