#pragma once

#include "TTSSynthesizerProtocol.h"

#include <QJsonObject>
#include <functional>
#include <memory>

class Clock;
class TokenStoreProtocol;
class Preferences;
class HttpTransport;

// Cuts a text into pieces of at most limit user-perceived characters at sentence ends, and inside an
// over-long sentence at spaces and tabs; a single longer word stays whole.
QStringList chunkTextForSynthesis(const QString &text, int limit);

// Cloud voices through the proxy's "/api/tts-proxy": one request per piece, retried on 429, 5xx and
// transport failures, the pieces' audio joined byte by byte.
class CloudTTSProvider final : public TTSSynthesizerProtocol {
public:
    static constexpr const char *path = "/api/tts-proxy";
    static constexpr qint64 maxReplyBytes = 32 * 1024 * 1024;

    struct Environment {
        Clock *clock = nullptr;
        Preferences *defaults = nullptr;
    };

    CloudTTSProvider(TokenStoreProtocol *tokenStore, HttpTransport *transport, Environment env);

    TTSProvider provider() const override { return TTSProvider::cloud; }
    QStringList supportedLanguages() const override { return ttsSupportedLanguages(); }
    QCoro::Task<QByteArray> synthesize(ProcessedText text, TTSVoice voice, CancelToken::Ptr cancel = {}) override;
    bool isAvailable() const override { return true; }

    double requestTimeout() const { return 60.0; }
    int maxRetries() const { return 2; }
    int maxCharsPerRequest() const { return 4500; }

    static QString voiceLanguageCode(const TTSVoice &voice);
    static QString parseErrorMessage(const QByteArray &body);

private:
    QCoro::Task<QByteArray> performRequest(QUrl url, QJsonObject body, QString token, CancelToken::Ptr cancel);

    TokenStoreProtocol *m_tokenStore;
    HttpTransport *m_transport;
    Environment m_env;
};

// The provider of a kind, built over the shared token store and network session.
using TTSProviderFactory = std::function<std::unique_ptr<TTSSynthesizerProtocol>(TTSProvider)>;
std::unique_ptr<TTSSynthesizerProtocol> makeTTSProvider(TTSProvider provider);
