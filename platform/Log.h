#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

// One category per area, under the subsystem "rez.uroridezev.adu". Messages are fixed English
// texts with %ld and %s arguments: qCInfo(lcGeneral, "Recorded Ask AI request, total: %ld", n).
// Text arguments go through logText(), which hides them unless private logging is turned on.
Q_DECLARE_LOGGING_CATEGORY(lcGeneral)
Q_DECLARE_LOGGING_CATEGORY(lcAI)
Q_DECLARE_LOGGING_CATEGORY(lcTokenStore)
Q_DECLARE_LOGGING_CATEGORY(lcAuth)
Q_DECLARE_LOGGING_CATEGORY(lcAccessibility)
Q_DECLARE_LOGGING_CATEGORY(lcHotkey)
Q_DECLARE_LOGGING_CATEGORY(lcTts)
Q_DECLARE_LOGGING_CATEGORY(lcStt)

namespace Log {
inline constexpr const char *subsystem = "rez.uroridezev.adu";

// Off by default: text arguments print as "<private>".
void setPrivateLoggingEnabled(bool enabled);
bool privateLoggingEnabled();

// A text argument for a %s placeholder.
QByteArray logText(const QString &text);
// A text that is never private (fixed identifiers of our own, such as an account name or a path).
inline QByteArray publicText(const QString &text) { return text.toUtf8(); }
} // namespace Log

using Log::logText;
