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
        return std::get<GeminiError>(m_payload).errorDescription();
    case unknown:
        return std::get<QString>(m_payload);
    case accessibilityNotEnabled:
        return QStringLiteral("Accessibility access is required. Please grant permission in System Settings.");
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
        return std::get<GeminiError>(m_payload).logDescription();
    case unknown:
        return m_logMessage.value_or(std::get<QString>(m_payload));
    case accessibilityNotEnabled:
    case emptyText:
        break;
    }
    return errorDescription();
}

static QString geminiTitle(GeminiError::Case c)
{
    switch (c) {
    case GeminiError::badRequest:
        return QStringLiteral("Request error");
    case GeminiError::serverError:
        return QStringLiteral("Server error");
    case GeminiError::unexpectedStatusCode:
        return QStringLiteral("Unexpected error");
    case GeminiError::networkError:
        return QStringLiteral("Network error");
    case GeminiError::contentBlocked:
        return QStringLiteral("Content blocked");
    case GeminiError::inputTooLong:
        return QStringLiteral("Text too long");
    case GeminiError::timeout:
        return QStringLiteral("Request timed out");
    case GeminiError::emptyResponse:
        return QStringLiteral("No response from AI");
    case GeminiError::rateLimited:
        return QStringLiteral("Too many requests");
    case GeminiError::unauthorized:
        return QStringLiteral("API key error");
    case GeminiError::keyringUnavailable:
        return QStringLiteral("Keyring locked");
    case GeminiError::decodingError:
    case GeminiError::invalidURL:
    case GeminiError::invalidResponse:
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
        return geminiTitle(std::get<GeminiError>(m_payload).errorCase());
    case accessibilityNotEnabled:
        return QStringLiteral("Accessibility required");
    case unknown:
        break;
    }
    return QStringLiteral("Something went wrong");
}
