#pragma once

#include "platform/LocalizedError.h"

#include <QString>

// What the prompt store and a prompt run report; views show the description as it is.
class CustomShortcutError : public LocalizedError {
public:
    enum Kind { promptBlocked, networkError, serverError, shortcutLimitReached, shortcutNotFound, unauthorized };

    explicit CustomShortcutError(Kind kind, QString detail = {}) : m_kind(kind), m_detail(std::move(detail)) {}
    static CustomShortcutError blocked(const QString &suggestion) { return CustomShortcutError(promptBlocked, suggestion); }
    static CustomShortcutError network(const QString &description) { return CustomShortcutError(networkError, description); }
    static CustomShortcutError server(const QString &message) { return CustomShortcutError(serverError, message); }

    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    QString errorDescription() const override;
    // Server messages and suggestions may quote the user's text: private in the log.
    QString logDescription() const override;
    bool operator==(const CustomShortcutError &o) const { return m_kind == o.m_kind && m_detail == o.m_detail; }

private:
    Kind m_kind;
    QString m_detail;
};

// A row of "custom_shortcuts" that does not read: a missing or mistyped column, or a bad timestamp.
class CustomShortcutDecodingError : public LocalizedError {
public:
    explicit CustomShortcutDecodingError(QString text) : m_text(std::move(text)) {}
    QString errorDescription() const override { return m_text; }
    // Names the column; a timestamp's text is the server's.
    QString logDescription() const override;

private:
    QString m_text;
};
