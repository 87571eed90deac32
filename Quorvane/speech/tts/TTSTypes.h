#pragma once

#include "platform/LocalizedError.h"

#include <QList>
#include <QString>
#include <optional>

// How the text is prepared before it is spoken.
enum class TTSMode { full, summary, podcast };

namespace TTSModes {
QList<TTSMode> allCases();
QString rawValue(TTSMode mode);
// Exactly "full", "summary" or "podcast"; anything else is none.
std::optional<TTSMode> fromRawValue(const QString &raw);
QString label(TTSMode mode);
QString symbol(TTSMode mode);
QString description(TTSMode mode);
} // namespace TTSModes

// Playback rate multiplier.
enum class TTSPlaybackSpeed { slow, normal, fast, faster, double_ };

namespace TTSPlaybackSpeeds {
QList<TTSPlaybackSpeed> allCases();
float rawValue(TTSPlaybackSpeed speed);
// Exact float equality with one of the five raw values.
std::optional<TTSPlaybackSpeed> fromRawValue(double raw);
QString label(TTSPlaybackSpeed speed);
} // namespace TTSPlaybackSpeeds

// Every failure of reading aloud, with the texts the user sees.
class TTSError : public LocalizedError {
public:
    enum Case {
        textCaptureFailed,       // message
        textTooLong,             // characterCount, limit
        preprocessingFailed,     // message
        unsupportedLanguage,     // message (language)
        synthesisApiFailed,      // statusCode, message
        synthesisNetworkError,   // message
        voiceNotAvailable,       // message (voice id)
        audioEngineSetupFailed,  // message
        unknown,                 // message
        emptyText,
        preprocessingTimeout,
        preprocessingUnauthorized,
        podcastTextTooShort,
        synthesisProviderUnavailable,
        invalidAudioData,
        playbackInterrupted,
        invalidAudioFormat,
        cancelled,
        notAuthenticated,
    };

    explicit TTSError(Case c, QString message = {}, int number = 0, int limit = 0)
        : m_case(c), m_message(std::move(message)), m_number(number), m_limit(limit)
    {
    }
    static TTSError tooLong(int characterCount, int limit) { return TTSError(textTooLong, {}, characterCount, limit); }
    static TTSError apiFailed(int statusCode, const QString &message)
    {
        return TTSError(synthesisApiFailed, message, statusCode);
    }

    Case errorCase() const { return m_case; }
    QString message() const { return m_message; }
    int statusCode() const { return m_number; }
    int characterCount() const { return m_number; }
    int limit() const { return m_limit; }
    // The case name with its payload, for logs.
    QString debugName() const;

    QString errorDescription() const override;
    std::optional<QString> recoverySuggestion() const;
    QString title() const;

    bool operator==(const TTSError &o) const
    {
        return m_case == o.m_case && m_message == o.m_message && m_number == o.m_number && m_limit == o.m_limit;
    }

private:
    Case m_case;
    QString m_message;
    int m_number;
    int m_limit;
};
