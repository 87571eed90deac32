/*
 * Turns an application error into four texts: a description for the user, a description for the
 * log, and a title and detail for a toast. Each function switches on the case and, where the case
 * carries a nested error, asks that error or works from its fields. The toast pair treats AI
 * client errors through two helpers that switch on the client's own case. Whatever has no special
 * wording falls back to the full description or to a general title.
 */
#include "AppError.h"

// The payload must hold the type that belongs to the case; std::get throws std::bad_variant_access
// on a mismatch. The last two cases read no payload.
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
        // The separate log message wins when set. The argument of value_or is evaluated either
        // way, so the payload must be a QString even then.
        return m_logMessage.value_or(std::get<QString>(m_payload));
    case accessibilityNotEnabled:
    case emptyText:
        // These cases carry nothing extra for the log and use the same text the user sees.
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
    // These three share the general title below; aiClientDetail likewise gives them their full
    // description.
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
    // A failed read and an empty selection look the same in the title; the detail differs, since
    // emptyText gets an instruction and a failed read its own description.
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

// The descriptions begin with what the title already says ("Network error: ..."); under the title the
// toast keeps what is left, and says what to do where the description does not.
static QString aiClientDetail(const AIClientError &e)
{
    switch (e.errorCase()) {
    case AIClientError::badRequest:
    case AIClientError::networkError:
        // The bare message is used because errorDescription would repeat the title in front of it.
        return e.message();
    case AIClientError::serverError:
    case AIClientError::unexpectedStatusCode:
        // The number fills %1, so a status of 503 reads "answered with status 503". Both cases
        // share this sentence and differ in the title alone.
        return QStringLiteral("The AI service answered with status %1. Please try again later.").arg(e.statusCode());
    case AIClientError::contentBlocked:
        // The text operations' reason is the proxy's own "content blocked" error: the title already says it.
        if (e.message().contains(QLatin1String("content blocked"), Qt::CaseInsensitive))
            return QStringLiteral("The AI's safety filters stopped this request. Try rephrasing the text.");
        return QStringLiteral("The AI's safety filters stopped this request. ") + e.message();
    case AIClientError::inputTooLong:
        // Each arg call fills the lowest marker left, so the count must come before the limit:
        // 1200 and 1000 read as "has 1200 characters; at most 1000".
        return QStringLiteral("The selection has %1 characters; at most %2 can be sent. Select less text and try "
                              "again.")
            .arg(e.characterCount())
            .arg(e.limit());
    case AIClientError::timeout:
        // The client's message follows the fixed sentence, so it should read as a sentence of its
        // own.
        return QStringLiteral("The AI took too long to answer. ") + e.message();
    case AIClientError::emptyResponse:
        return QStringLiteral("The AI's answer was empty. Please try again.");
    case AIClientError::rateLimited:
        return QStringLiteral("Please wait a moment and try again.");
    case AIClientError::unauthorized:
        return QStringLiteral("Please sign in again.");
    case AIClientError::keyringUnavailable:
        return QStringLiteral("Unlock the keyring, or start it if it is not running, then try again.");
    case AIClientError::decodingError:
    case AIClientError::invalidURL:
    case AIClientError::invalidResponse:
        break;
    }
    // No shorter wording exists for these, so the whole description is shown.
    return e.errorDescription();
}

QString AppError::toastDetail() const
{
    switch (m_case) {
    case apiError:
        return aiClientDetail(std::get<AIClientError>(m_payload));
    case textWriteFailed:
        // Only a field that refused the value gets this advice; other write failures break out and
        // show the accessibility error's own description.
        if (std::get<AccessibilityError>(m_payload).errorCase() == AccessibilityError::cannotWriteValue)
            return QStringLiteral("The focused field did not take the text. Click into a text field and try "
                                  "again.");
        break;
    case emptyText:
        return QStringLiteral("Select the text first, then press the shortcut again.");
    // For these the full description already serves as the detail, so they share the return below.
    case textReadFailed:
    case hotkeyRegistrationFailed:
    case unknown:
    case accessibilityNotEnabled:
        break;
    }
    return errorDescription();
}
