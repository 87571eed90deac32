#include "AppError.h"

QString AppError::errorDescription() const
{
    switch (m_case) {
    case textReadFailed:
    case textWriteFailed:
        return std::get<AccessibilityError>(m_payload).errorDescription();
    case hotkeyRegistrationFailed:
        return std::get<HotkeyError>(m_payload).errorDescription();
    case apiError:
        return std::get<AIClientError>(m_payload).errorDescription();
    case unknown:
        return std::get<QString>(m_payload);
    case accessibilityNotEnabled:
        return QStringLiteral("This session does not allow synthetic key presses. Log in to an X11 (Xorg) session to use "
                              "the shortcuts.");
    case emptyText:
        return QStringLiteral("No text found in the focused field.");
    }
    return {};
}

QString AppError::logDescription() const
{
    switch (m_case) {
    case textReadFailed:
    case textWriteFailed:
        return std::get<AccessibilityError>(m_payload).logDescription();
    case hotkeyRegistrationFailed:
        return std::get<HotkeyError>(m_payload).logDescription();
    case apiError:
        return std::get<AIClientError>(m_payload).logDescription();
    case unknown:
        return m_logMessage.value_or(std::get<QString>(m_payload));
    case accessibilityNotEnabled:
    case emptyText:
        break;
    }
    return errorDescription();
}

static QString aiClientTitle(AIClientError::Case c)
{
    switch (c) {
    case AIClientError::badRequest:
        return QStringLiteral("Request error");
    case AIClientError::serverError:
        return QStringLiteral("Server error");
    case AIClientError::unexpectedStatusCode:
        return QStringLiteral("Unexpected error");
    case AIClientError::networkError:
        return QStringLiteral("Network error");
    case AIClientError::contentBlocked:
        return QStringLiteral("Content blocked");
    case AIClientError::inputTooLong:
        return QStringLiteral("Text too long");
    case AIClientError::timeout:
        return QStringLiteral("Request timed out");
    case AIClientError::emptyResponse:
        return QStringLiteral("No response from AI");
    case AIClientError::rateLimited:
        return QStringLiteral("Too many requests");
    case AIClientError::unauthorized:
        return QStringLiteral("Access refused");
    case AIClientError::keyringUnavailable:
        return QStringLiteral("Keyring locked");
    case AIClientError::decodingError:
    case AIClientError::invalidURL:
    case AIClientError::invalidResponse:
        break;
    }
    return QStringLiteral("Something went wrong");
}

QString AppError::toastTitle() const
{
    switch (m_case) {
    case textReadFailed:
    case emptyText:
        return QStringLiteral("No text selected");
    case textWriteFailed:
        return QStringLiteral("Cannot write text");
    case hotkeyRegistrationFailed:
        return QStringLiteral("Hotkey error");
    case apiError:
        return aiClientTitle(std::get<AIClientError>(m_payload).errorCase());
    case accessibilityNotEnabled:
        return QStringLiteral("Accessibility required");
    case unknown:
        break;
    }
    return QStringLiteral("Something went wrong");
}
