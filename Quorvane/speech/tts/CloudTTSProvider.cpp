/*
 * Turns text into audio by sending it to a proxy and decoding the base64 reply. Text over the
 * request limit is first cut into pieces, which are sent one after another so that their audio can
 * be appended in reading order. Each request has its own retry loop: temporary failures wait and
 * try again, while refusals and malformed replies throw immediately. One failed piece therefore
 * fails the whole synthesis, and audio already received is dropped. A cancel token reaches both
 * the requests and the waits between them.
 */
#include "CloudTTSProvider.h"

#include "TTSNetwork.h"
#include "account/TokenStore.h"
#include "ai/AIClient.h"
#include "net/Http.h"
#include "net/QtHttpTransport.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

using namespace std::chrono_literals;

namespace {

// The tab is named separately because Unicode files it under control characters. Line breaks are
// control characters too and do not count here, whereas a no-break space does.
bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Text made up of blanks alone brings both ends together and yields an empty string. Line breaks
// at the ends stay.
QString trimSpaces(const QString &s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isSpaceOrTab(s.at(from)))
        ++from;
    while (to > from && isSpaceOrTab(s.at(to - 1)))
        --to;
    return s.mid(from, to - from);
}

// With limit 10, "one two three four" becomes "one two" and "three four": adding "three" to the
// first would make 13 characters, while the second comes to exactly 10. Runs of blanks shrink to
// one space.
QStringList splitAtWhitespace(const QString &sentence, int limit)
{
    QStringList words;
    QString word;
    for (QChar c : sentence) {
        if (isSpaceOrTab(c)) {
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word.append(c);
        }
    }
    // The last word has no blank after it to trigger the append in the loop.
    if (!word.isEmpty())
        words.append(word);

    QStringList parts;
    QString current;
    for (const QString &w : words) {
        const QString joined = current.isEmpty() ? w : current + QLatin1Char(' ') + w;
        if (countCharacters(joined) <= limit) {
            current = joined;
        } else {
            // Nothing has been gathered yet when the very first word is over the limit; without
            // the check an empty piece would come out.
            if (!current.isEmpty())
                parts.append(current);
            // Taken without measuring it, which is how a word longer than the limit ends up as a
            // piece by itself.
            current = w;
        }
    }
    if (!current.isEmpty())
        parts.append(current);
    return parts;
}

} // namespace

QStringList chunkTextForSynthesis(const QString &text, int limit)
{
    const int total = countCharacters(text);
    // Text that fits is returned as it is, untrimmed, and empty text gives one empty piece.
    if (total <= limit)
        return {text};

    QStringList sentences;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
    qsizetype from = 0;
    // The finder starts at 0 and returns -1 past the last boundary, which ends the loop.
    for (qsizetype to = finder.toNextBoundary(); to > 0; to = finder.toNextBoundary()) {
        const QString s = trimSpaces(text.mid(from, to - from));
        if (!s.isEmpty())
            sentences.append(s);
        from = to;
    }
    if (sentences.isEmpty())
        sentences.append(text);

    QStringList pieces;
    QString current;
    for (const QString &sentence : sentences) {
        if (countCharacters(sentence) > limit) {
            // What was gathered so far comes before the long sentence in the text, so it has to be
            // stored first to keep the order.
            if (!current.isEmpty()) {
                pieces.append(trimSpaces(current));
                current.clear();
            }
            // Appends the parts one by one. The last of them is not joined with the next sentence,
            // even if both would fit.
            pieces.append(splitAtWhitespace(sentence, limit));
            continue;
        }
        const QString candidate = current.isEmpty() ? sentence : current + QLatin1Char(' ') + sentence;
        // With limit 20 and sentences of 8, 9 and 6 characters, the first two join to 18 with
        // their space; the third would make 25, so it begins a new piece. The gathered text cannot
        // be empty here, as a sentence that is too long by itself was handled above.
        if (countCharacters(candidate) > limit) {
            pieces.append(trimSpaces(current));
            current = sentence;
        } else {
            current = candidate;
        }
    }
    if (!current.isEmpty())
        pieces.append(trimSpaces(current));
    qCInfo(lcTts, "Text chunked: %ld chars -> %ld chunks", long(total), long(pieces.size()));
    return pieces;
}

CloudTTSProvider::CloudTTSProvider(TokenStoreProtocol *tokenStore, HttpTransport *transport,
                                   Environment env)
    : m_tokenStore(tokenStore), m_transport(transport), m_env(env)
{
}

// The first two hyphenated parts of the id win over the voice's own list: "de-DE-x" gives "de-DE".
// An id without a hyphen falls back to the first listed language, then to "en-US".
QString CloudTTSProvider::voiceLanguageCode(const TTSVoice &voice)
{
    const QStringList parts = voice.id.split(QLatin1Char('-'));
    if (parts.size() >= 2)
        return parts[0] + QLatin1Char('-') + parts[1];
    return voice.languageCodes.isEmpty() ? QStringLiteral("en-US") : voice.languageCodes.first();
}

// Understands {"error": "text"} and {"error": {"message": "text"}}; anything else, including a
// body that is not JSON, gives the fixed text.
QString CloudTTSProvider::parseErrorMessage(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return QStringLiteral("Unknown error");
    const QJsonValue error = doc.object().value(QLatin1String("error"));
    if (error.isString())
        return error.toString();
    // toObject() on a value of another type gives an empty object, so this lookup may come before
    // the type check.
    const QJsonValue message = error.toObject().value(QLatin1String("message"));
    if (error.isObject() && message.isString())
        return message.toString();
    return QStringLiteral("Unknown error");
}

// The arguments are taken by value because a coroutine keeps its own copies across waits, while
// references could outlive the caller's objects. Token, voice and address are checked before
// anything is sent.
QCoro::Task<QByteArray> CloudTTSProvider::synthesize(ProcessedText text, TTSVoice voice, CancelToken::Ptr cancel)
{
    QString token;
    // A missing token and an unreadable store give the caller the same error; the log alone tells
    // them apart.
    switch (TTSNetwork::readAccessToken(m_tokenStore, &token)) {
    case TTSNetwork::TokenRead::found: break;
    case TTSNetwork::TokenRead::missing:
        qCCritical(lcTts, "Not authenticated - cannot use TTS proxy");
        throw TTSError(TTSError::synthesisProviderUnavailable);
    case TTSNetwork::TokenRead::unavailable:
        qCCritical(lcTts, "Secret store unavailable - cannot use TTS proxy");
        throw TTSError(TTSError::synthesisProviderUnavailable);
    }
    if (voice.provider != TTSProvider::cloud) {
        qCCritical(lcTts, "Voice %s is not a cloud voice", Log::publicText(voice.id).constData());
        throw TTSError(TTSError::voiceNotAvailable, voice.id);
    }
    const std::optional<QUrl> url = AIClient::endpointURL(m_env.defaults, QString::fromLatin1(path));
    // Status 0 marks a failure without any HTTP reply.
    if (!url)
        throw TTSError::apiFailed(0, QStringLiteral("Invalid URL"));

    const QString speech = text.speechText;
    const int characters = countCharacters(speech);
    // The captured voice lives in the coroutine's frame, so the reference holds across the waits
    // between pieces.
    auto bodyFor = [&voice](const QString &piece) {
        return QJsonObject{{QStringLiteral("text"), piece},
                           {QStringLiteral("voiceId"), voice.id},
                           {QStringLiteral("languageCode"), voiceLanguageCode(voice)},
                           {QStringLiteral("speakingRate"), 1.0},
                           {QStringLiteral("pitch"), 0.0}};
    };
    // A text of exactly 4500 characters still goes out as one request; 4501 takes the chunked
    // path.
    if (characters <= maxCharsPerRequest()) {
        qCInfo(lcTts, "Synthesizing %ld chars with the cloud voice: %s", long(characters),
               Log::publicText(voice.name).constData());
        QByteArray audio = co_await performRequest(*url, bodyFor(speech), token, cancel);
        qCInfo(lcTts, "Cloud voice synthesis completed: %ld bytes", long(audio.size()));
        co_return audio;
    }
    const QStringList pieces = chunkTextForSynthesis(speech, maxCharsPerRequest());
    qCInfo(lcTts, "Synthesizing %ld chars in %ld chunks with the cloud voice: %s", long(characters),
           long(pieces.size()), Log::publicText(voice.name).constData());
    QByteArray joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        qCDebug(lcTts, "Synthesizing chunk %ld/%ld: %ld chars", long(i + 1), long(pieces.size()),
                long(countCharacters(pieces[i])));
        // The next piece is requested only after this one has arrived. Every piece uses the token
        // read at the start and has its own full set of retries.
        const QByteArray audio = co_await performRequest(*url, bodyFor(pieces[i]), token, cancel);
        joined.append(audio);
    }
    qCInfo(lcTts, "Cloud voice chunked synthesis completed: %ld chunks, %ld bytes total", long(pieces.size()),
           long(joined.size()));
    co_return joined;
}

QCoro::Task<QByteArray> CloudTTSProvider::performRequest(QUrl url, QJsonObject body, QString token,
                                                         CancelToken::Ptr cancel)
{
    HttpRequest request = HttpRequest::post(url);
    request.setBearer(token);
    request.setJsonBody(body);
    // Converts seconds to milliseconds, 60.0 to 60000, and applies to each attempt, not to the
    // whole loop.
    request.timeout = std::chrono::milliseconds(qint64(requestTimeout() * 1000));
    request.maxReplyBytes = maxReplyBytes;
    // Two retries mean up to three sends, with attempt running from 0 to 2.
    for (int attempt = 0; attempt <= maxRetries(); ++attempt) {
        const bool last = attempt == maxRetries();
        std::chrono::milliseconds wait{0};
        // An optional, so that an error with an empty description still counts as an error.
        std::optional<QString> transportError;
        bool cancelled = false;
        HttpResponse reply;
        try {
            reply = co_await m_transport->send(request, cancel);
        } catch (const NetworkError &e) {
            // The outcome is copied out of the handler because the wait before a retry cannot be
            // awaited inside a catch block.
            cancelled = e.kind() == NetworkError::cancelled;
            transportError = e.errorDescription();
        }
        // A request cut short by the caller ends the synthesis as a cancellation, never a retry.
        if (cancelled)
            throw CancelledError();
        if (transportError) {
            qCCritical(lcTts, "TTS proxy network error: %s", logText(*transportError).constData());
            // The last attempt throws here, without a wait that no further send would follow.
            if (last)
                throw TTSError(TTSError::synthesisNetworkError, *transportError);
            wait = 500ms;
        } else if (reply.status == 200) {
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &parseError);
            const QJsonValue content = doc.object().value(QLatin1String("audioContent"));
            // A malformed reply with status 200 is final: it is not sent again.
            if (parseError.error != QJsonParseError::NoError || !doc.isObject() || !content.isString()) {
                qCCritical(lcTts, "Failed to parse TTS proxy response");
                throw TTSError(TTSError::invalidAudioData);
            }
            // Strict decoding turns a damaged reply into an error instead of skipping the bad
            // characters and returning altered audio. Characters outside Latin-1 become question
            // marks, which base64 does not allow either.
            const auto decoded = QByteArray::fromBase64Encoding(content.toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            // Line feeds are refused explicitly, whatever the decoder makes of them.
            if (!decoded || content.toString().contains(QLatin1Char('\n'))) {
                qCCritical(lcTts, "Failed to decode base64 audio content");
                throw TTSError(TTSError::invalidAudioData);
            }
            // An empty string decodes without error, but it holds no audio.
            if (decoded.decoded.isEmpty())
                throw TTSError(TTSError::invalidAudioData);
            co_return decoded.decoded;
        } else if (reply.status == 400) {
            const QString message = parseErrorMessage(reply.body);
            qCCritical(lcTts, "TTS proxy bad request: %s", logText(message).constData());
            // The same body would be refused again, so there is no retry, and the proxy's own
            // message is passed on.
            throw TTSError::apiFailed(400, message);
        } else if (reply.status == 401 || reply.status == 403) {
            qCCritical(lcTts, "TTS proxy unauthorized - authentication failed");
            // Not retried, since every attempt would carry the same token.
            throw TTSError::apiFailed(reply.status, QStringLiteral("Authentication failed"));
        } else if (reply.status == 429) {
            qCCritical(lcTts, "TTS proxy rate limited, attempt %ld", long(attempt + 1));
            if (last)
                throw TTSError::apiFailed(429, QStringLiteral("Rate limited"));
            // The wait grows with each attempt: 1 second after the first, 2 after the second. The
            // third throws above.
            wait = std::chrono::seconds(attempt + 1);
        } else if (reply.status >= 500 && reply.status <= 599) {
            qCCritical(lcTts, "TTS proxy server error %ld, attempt %ld", long(reply.status), long(attempt + 1));
            if (last)
                throw TTSError::apiFailed(reply.status, QStringLiteral("Server error"));
            wait = 1s;
        } else {
            // Catches every status not named above, such as 404 and also 2xx codes other than 200,
            // without a retry.
            throw TTSError::apiFailed(reply.status, parseErrorMessage(reply.body));
        }
        // A cancelled wait ends the synthesis with the cancellation.
        co_await m_env.clock->sleep(wait, cancel);
    }
    // The last attempt returns or throws in every branch, so the loop would run out only with a
    // negative retry count.
    throw TTSError::apiFailed(0, QStringLiteral("Invalid response"));
}

// Each call makes a new provider, but the cloud ones share the token store and transport, which
// they point to without owning.
std::unique_ptr<TTSSynthesizerProtocol> makeTTSProvider(TTSProvider provider)
{
    // Returns before the platform is looked up, as the on-device provider is built without its
    // services.
    if (provider == TTSProvider::onDevice)
        return std::make_unique<OnDeviceTTSProvider>();
    const Platform &platform = Platform::current();
    return std::make_unique<CloudTTSProvider>(&TokenStore::shared(), QtHttpTransport::shared(),
                                              CloudTTSProvider::Environment{platform.clock, platform.preferences});
}
