#pragma once

#include "platform/LocalizedError.h"

#include <QString>
#include <exception>

// The error of every account operation.
class AuthError : public LocalizedError {
public:
    enum Case {
        networkError, // message
        unknown,      // message
        invalidCredentials,
        emailAlreadyInUse,
        weakPassword,
        invalidEmail,
        sessionExpired,
        // The secret store is locked or not running: the account is fine, its tokens cannot be read.
        keyringUnavailable,
    };

    explicit AuthError(Case c, QString message = {}) : m_case(c), m_message(std::move(message)) {}

    Case errorCase() const { return m_case; }
    QString message() const { return m_message; }
    QString errorDescription() const override;
    QString recoverySuggestion() const;
    bool operator==(const AuthError &o) const { return m_case == o.m_case && m_message == o.m_message; }

    // Maps a failure's description by its words (case-insensitive); the first matching rule wins.
    static AuthError mapError(const QString &description);
    // The description of any failure: a LocalizedError's own, else what().
    static QString describe(const std::exception &error);
    static AuthError mapError(const std::exception &error) { return mapError(describe(error)); }

private:
    Case m_case;
    QString m_message;
};

// What the user is told when the keyring cannot be read.
inline constexpr const char *keyringUnavailableText =
    "The keyring is locked or not running. Unlock it, then try again.";
