/*
 * Defines the logging categories and the process-wide switch that decides whether text arguments
 * reach the log. logText() consults the switch at each call, so a change affects later arguments
 * and not bytes already made.
 */
#include "Log.h"

#include <atomic>

// The category names stay as they were: logging rules and kept logs name them.
Q_LOGGING_CATEGORY(lcGeneral, "rez.uroridezev.adu.general", QtDebugMsg)
Q_LOGGING_CATEGORY(lcAI, "rez.uroridezev.adu.gemini", QtDebugMsg)
Q_LOGGING_CATEGORY(lcTokenStore, "rez.uroridezev.adu.keychain", QtDebugMsg)
Q_LOGGING_CATEGORY(lcAuth, "rez.uroridezev.adu.auth", QtDebugMsg)
Q_LOGGING_CATEGORY(lcAccessibility, "rez.uroridezev.adu.accessibility", QtDebugMsg)
Q_LOGGING_CATEGORY(lcHotkey, "rez.uroridezev.adu.hotkey", QtDebugMsg)
Q_LOGGING_CATEGORY(lcTts, "rez.uroridezev.adu.tts", QtDebugMsg)
Q_LOGGING_CATEGORY(lcStt, "rez.uroridezev.adu.stt", QtDebugMsg)

namespace {
// Atomic, so one thread can log while another flips the switch without a data race.
std::atomic_bool g_private{false};
}

void Log::setPrivateLoggingEnabled(bool enabled)
{
    g_private = enabled;
}

bool Log::privateLoggingEnabled()
{
    return g_private;
}

QByteArray Log::logText(const QString &text)
{
    return g_private ? text.toUtf8() : QByteArrayLiteral("<private>");
}
