/*
 * Represents one failure as a case plus a few fields that the cases share. The constructor is
 * private, so a new error comes from a factory: make() for a bare case, the others for a case with
 * a message, a status or a length. Which accessor means anything depends on errorCase(), and
 * fields that were not set stay empty or 0.
 */
#pragma once

#include "platform/LocalizedError.h"

// Every failure the AI proxy client detects itself.
class AIClientError : public LocalizedError {
public:
    enum Case {
        badRequest,           // message
        serverError,          // statusCode
        unexpectedStatusCode, // statusCode
        networkError,         // message
        contentBlocked,       // reason (message)
        inputTooLong,         // characterCount, limit
        decodingError,        // message
        timeout,              // suggestion (message)
        invalidURL,
        invalidResponse,
        emptyResponse,
        rateLimited,
        unauthorized,
        keyringUnavailable, // the token store is locked or not running
    };

    static AIClientError make(Case c) { return AIClientError(c); }
    static AIClientError withMessage(Case c, const QString &message);
    static AIClientError withStatus(Case c, int statusCode);
    static AIClientError tooLong(int characterCount, int limit);

    Case errorCase() const { return m_case; }
    QString message() const { return m_message; }
    // Reads the same field as characterCount(), so check errorCase() before using either.
    int statusCode() const { return m_number; }
    int characterCount() const { return m_number; }
    int limit() const { return m_limit; }

    QString errorDescription() const override;
    QString logDescription() const override;
    // Compares the details as well as the case: two networkError values with different messages
    // are unequal. Compare errorCase() to test just the kind.
    bool operator==(const AIClientError &o) const
    {
        return m_case == o.m_case && m_message == o.m_message && m_number == o.m_number && m_limit == o.m_limit;
    }

private:
    explicit AIClientError(Case c) : m_case(c) {}
    QString describe(const QString &message) const;
    Case m_case;
    QString m_message;
    int m_number = 0;
    int m_limit = 0;
};
