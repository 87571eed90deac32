#pragma once

#include "ai/AIClientError.h"
#include "input/AccessibilityError.h"
#include "input/HotkeyError.h"

#include <QString>
#include <optional>
#include <variant>

// The one error the app model shows to the user. Built where a flow fails, never thrown.
class AppError {
public:
    enum Case {
        textReadFailed,           // AccessibilityError
        textWriteFailed,          // AccessibilityError
        hotkeyRegistrationFailed, // HotkeyError
        apiError,                 // AIClientError
        unknown,                  // message
        accessibilityNotEnabled,
        emptyText,
    };

    static AppError textRead(const AccessibilityError &e) { return AppError(textReadFailed, e); }
    static AppError textWrite(const AccessibilityError &e) { return AppError(textWriteFailed, e); }
    static AppError hotkey(const HotkeyError &e) { return AppError(hotkeyRegistrationFailed, e); }
    static AppError api(const AIClientError &e) { return AppError(apiError, e); }
    // logMessage: the message for the log when it differs (see LocalizedError::logDescription).
    static AppError unknownError(const QString &message, std::optional<QString> logMessage = std::nullopt)
    {
        AppError e(unknown, message);
        e.m_logMessage = std::move(logMessage);
        return e;
    }
    // The two cases without a payload have constructors of their own: nothing can build a case
    // that needs a payload without one.
    static AppError accessibilityNotEnabledError() { return AppError(accessibilityNotEnabled, std::monostate{}); }
    static AppError emptyTextError() { return AppError(emptyText, std::monostate{}); }

    Case errorCase() const { return m_case; }
    QString errorDescription() const;
    QString logDescription() const;
    QString toastTitle() const;
    // The sentence under the toast's title: what happened and what to do, without saying the title again.
    QString toastDetail() const;

    const AIClientError *aiClientError() const { return std::get_if<AIClientError>(&m_payload); }

private:
    using Payload = std::variant<std::monostate, AccessibilityError, HotkeyError, AIClientError, QString>;
    AppError(Case c, Payload p) : m_case(c), m_payload(std::move(p)) {}

    Case m_case;
    Payload m_payload;
    std::optional<QString> m_logMessage;
};
