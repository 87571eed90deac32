/*
 * Declares the step that turns raw text into a ProcessedText, behind an abstract interface so that
 * callers need not depend on the HTTP client. The result comes back as a coroutine task, and the
 * client reports failure by throwing from it.
 */
#pragma once

#include "ProcessedText.h"
#include "TTSTypes.h"
#include "platform/CancelToken.h"

#include <QString>
#include <QCoro/QCoroTask>
#include <optional>

class Clock;
class TokenStoreProtocol;
class Preferences;
class HttpTransport;

// Sent in the request as "selection" or "web_article", so a new source also needs its own wire
// value.
enum class TTSTextSource { selection, webArticle };
QString ttsTextSourceWireValue(TTSTextSource source);

class TTSPreprocessorProtocol {
public:
    virtual ~TTSPreprocessorProtocol() = default;
    virtual QCoro::Task<ProcessedText> preprocess(QString text, TTSTextSource source, TTSMode mode,
                                                  std::optional<QString> targetLanguage,
                                                  CancelToken::Ptr cancel = {}) = 0;
};

// The client of "/api/tts-preprocess": one authenticated request per call, no retry, no refresh.
class TTSPreprocessor final : public TTSPreprocessorProtocol {
public:
    static constexpr const char *path = "/api/tts-preprocess";
    // 8,388,608 bytes, set on each request as the limit for its reply.
    static constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;

    struct Environment {
        Clock *clock = nullptr;
        Preferences *defaults = nullptr; // the proxy's base URL
    };

    // The pointers are stored without taking ownership, so the objects behind them must outlive
    // the client's use of them. requestTimeout is in seconds.
    TTSPreprocessor(HttpTransport *transport, TokenStoreProtocol *tokenStore, Environment env,
                    int maxInputCharacters = 50000, double requestTimeout = 60);

    QCoro::Task<ProcessedText> preprocess(QString text, TTSTextSource source, TTSMode mode,
                                          std::optional<QString> targetLanguage, CancelToken::Ptr cancel = {}) override;

    int maxInputCharacters() const { return m_maxInputCharacters; }
    double requestTimeout() const { return m_requestTimeout; }

    // The error of a failed reply (any status but 200).
    static TTSError errorForReply(int status, const QByteArray &body);

private:
    HttpTransport *m_transport;
    TokenStoreProtocol *m_tokenStore;
    Environment m_env;
    int m_maxInputCharacters;
    double m_requestTimeout;
};
