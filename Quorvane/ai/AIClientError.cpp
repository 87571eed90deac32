/*
 * Builds the error values of the AI proxy client and renders them as text. The static factories
 * set the case and just the fields that case needs. errorDescription() and logDescription() both
 * end in describe(), which picks the sentence by case and inserts the stored text or numbers. The
 * two differ in the message they pass in, so the wording around it is the same in both.
 */
#include "AIClientError.h"

#include "account/AuthError.h"
#include "platform/Log.h"

AIClientError AIClientError::withMessage(Case c, const QString &message)
{
    AIClientError e(c);
    e.m_message = message;
    return e;
}

// The status shares m_number with the character count of tooLong(), so the case decides how that
// number is to be read.
AIClientError AIClientError::withStatus(Case c, int statusCode)
{
    AIClientError e(c);
    e.m_number = statusCode;
    return e;
}

AIClientError AIClientError::tooLong(int characterCount, int limit)
{
    AIClientError e(inputTooLong);
    e.m_number = characterCount;
    e.m_limit = limit;
    return e;
}

QString AIClientError::errorDescription() const
{
    return describe(m_message);
}

QString AIClientError::logDescription() const
{
    // The proxy's own words; a network error's text is the network layer's.
    const bool fromServer = m_case == badRequest || m_case == contentBlocked;
    // Only the message goes through logText(), before describe() puts the fixed prefix in front.
    // Other cases, such as timeout or decodingError, pass their message unchanged.
    return describe(fromServer ? QString::fromUtf8(logText(m_message)) : m_message);
}

QString AIClientError::describe(const QString &message) const
{
    // There is no default label, which lets a compiler warn when a new Case has no sentence here.
    switch (m_case) {
    case badRequest:
        return QStringLiteral("Request error: ") + message;
    case serverError:
        return QStringLiteral("Server error (%1). Please try again later.").arg(m_number);
    case unexpectedStatusCode:
        return QStringLiteral("Unexpected response (status %1).").arg(m_number);
    case networkError:
        return QStringLiteral("Network error: ") + message;
    case contentBlocked:
        return QStringLiteral("Content was blocked by safety filters: ") + message;
    case inputTooLong:
        // With tooLong(12000, 10000) the first arg() fills %1 and the second %2: "Text too long
        // (12000 characters). Maximum is 10000 characters."
        return QStringLiteral("Text too long (%1 characters). Maximum is %2 characters.").arg(m_number).arg(m_limit);
    case decodingError:
        return QStringLiteral("Failed to parse response: ") + message;
    case timeout:
        return QStringLiteral("Request timed out. ") + message;
    case invalidURL:
        return QStringLiteral("Invalid API URL configuration.");
    case invalidResponse:
        return QStringLiteral("Received an invalid response from the server.");
    case emptyResponse:
        return QStringLiteral("The AI returned an empty response. Please try again.");
    case rateLimited:
        return QStringLiteral("Too many requests. Please wait a moment and try again.");
    case unauthorized:
        return QStringLiteral("The AI service refused access. Please sign in again.");
    case keyringUnavailable:
        return QString::fromLatin1(keyringUnavailableText);
    }
    // Reached only when m_case holds a value outside the enum.
    return {};
}
