/*
 * Turns text into a ProcessedText with one HTTP request. preprocess() checks the length and reads
 * the access token before anything is sent, posts a JSON body, then decodes the reply. A status
 * other than 200 goes through errorForReply(), which maps it to a TTSError. A cancelled request
 * ends in CancelledError instead, and other transport errors reach the caller as they are.
 */
#include "TTSPreprocessor.h"

#include "TTSNetwork.h"
#include "ai/AIClient.h"
#include "net/Http.h"
#include "platform/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

QString ttsTextSourceWireValue(TTSTextSource source)
{
    return source == TTSTextSource::webArticle ? QStringLiteral("web_article") : QStringLiteral("selection");
}

TTSPreprocessor::TTSPreprocessor(HttpTransport *transport, TokenStoreProtocol *tokenStore,
                                 Environment env, int maxInputCharacters, double requestTimeout)
    : m_transport(transport), m_tokenStore(tokenStore), m_env(env), m_maxInputCharacters(maxInputCharacters),
      m_requestTimeout(requestTimeout)
{
}

namespace {

// A body that is not a JSON object gives an empty object, on which lookups yield undefined values;
// *ok tells that apart from a real but empty object.
QJsonObject jsonObject(const QByteArray &body, bool *ok)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    *ok = parseError.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

int integerOr(const QJsonObject &o, const char *key, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Only whole numbers pass: 12.0 survives the round trip through qint64, while 12.5 is cut to
    // 12 and no longer compares equal. A string or an absent key gives the fallback too.
    if (!v.isDouble() || v.toDouble() != double(qint64(v.toDouble())))
        return fallback;
    return int(v.toDouble());
}

} // namespace

// A 400 is told apart by its body, first by the "code" field and then by the wording of "error".
// The statuses after it are mapped by number alone.
TTSError TTSPreprocessor::errorForReply(int status, const QByteArray &body)
{
    bool isObject = false;
    const QJsonObject o = jsonObject(body, &isObject);
    if (status == 400) {
        if (isObject && o.value(QLatin1String("code")).toString() == QLatin1String("PODCAST_TEXT_TOO_SHORT")) {
            qCCritical(lcTts, "Text too short for podcast format");
            return TTSError(TTSError::podcastTextTooShort);
        }
        const QJsonValue error = o.value(QLatin1String("error"));
        const QString m = isObject && error.isString() ? error.toString() : QStringLiteral("Unknown error");
        qCCritical(lcTts, "Bad request: %s", logText(m).constData());
        // The wording is matched with case, and "too long" wins over "empty" if both occur. A
        // reply with the error "Text too long" and characterCount 60000 but no limit becomes
        // tooLong(60000, 50000).
        if (m.contains(QLatin1String("too long")))
            return TTSError::tooLong(integerOr(o, "characterCount", 0), integerOr(o, "limit", 50000));
        if (m.contains(QLatin1String("empty")))
            return TTSError(TTSError::emptyText);
        return TTSError(TTSError::preprocessingFailed, m);
    }
    if (status == 401) {
        qCCritical(lcTts, "Unauthorized");
        return TTSError(TTSError::preprocessingUnauthorized);
    }
    if (status == 403) {
        qCCritical(lcTts, "Forbidden");
        return TTSError(TTSError::preprocessingFailed, QStringLiteral("Access denied"));
    }
    if (status == 429) {
        qCCritical(lcTts, "Rate limited");
        return TTSError(TTSError::preprocessingFailed, QStringLiteral("Rate limited. Please try again later."));
    }
    // This has to come before the 5xx range, which would otherwise turn a 504 into a general
    // "Server error (504)".
    if (status == 504) {
        qCCritical(lcTts, "Timeout");
        return TTSError(TTSError::preprocessingTimeout);
    }
    if (status >= 500 && status <= 599) {
        qCCritical(lcTts, "Server error: %ld", long(status));
        return TTSError(TTSError::preprocessingFailed, QStringLiteral("Server error (%1)").arg(status));
    }
    qCCritical(lcTts, "Unexpected status code: %ld", long(status));
    return TTSError(TTSError::preprocessingFailed, QStringLiteral("Unexpected error (%1)").arg(status));
}

// The arguments are taken by value so that the coroutine frame keeps its own copies: text is
// needed again after the co_await, when a reference to the caller's string could be dangling.
QCoro::Task<ProcessedText> TTSPreprocessor::preprocess(QString text, TTSTextSource source, TTSMode mode,
                                                       std::optional<QString> targetLanguage, CancelToken::Ptr cancel)
{
    const int characters = countCharacters(text);
    qCInfo(lcTts, "Starting TTS preprocessing for %ld characters, source: %s, mode: %s, targetLanguage: %s",
           long(characters), Log::publicText(ttsTextSourceWireValue(source)).constData(),
           Log::publicText(TTSModes::rawValue(mode)).constData(),
           logText(targetLanguage.value_or(QStringLiteral("original"))).constData());
    // Whitespace alone counts as empty, but trimming serves this test only: the text is counted
    // and sent with its outer whitespace.
    if (text.trimmed().isEmpty()) {
        qCCritical(lcTts, "Empty text provided");
        throw TTSError(TTSError::emptyText);
    }
    // The limit itself is still accepted: by default 50000 characters pass and 50001 throw before
    // any request is made.
    if (characters > m_maxInputCharacters) {
        qCCritical(lcTts, "Text too long: %ld characters", long(characters));
        throw TTSError::tooLong(characters, m_maxInputCharacters);
    }
    QString token;
    // Execution goes on past the switch only with a token; both other outcomes throw, one asking
    // for a login and the other not.
    switch (TTSNetwork::readAccessToken(m_tokenStore, &token)) {
    case TTSNetwork::TokenRead::found: break;
    case TTSNetwork::TokenRead::missing:
        qCCritical(lcTts, "No auth token - user not logged in");
        throw TTSError(TTSError::preprocessingUnauthorized);
    case TTSNetwork::TokenRead::unavailable:
        // A locked or absent keyring is not a signed-out user.
        qCCritical(lcTts, "Secret store unavailable - cannot read the access token");
        throw TTSError(TTSError::preprocessingFailed, QStringLiteral("The secret store is unavailable"));
    }
    const std::optional<QUrl> url = AIClient::endpointURL(m_env.defaults, QString::fromLatin1(path));
    if (!url) {
        qCCritical(lcTts, "Invalid URL: %s", Log::publicText(QString::fromLatin1(path)).constData());
        throw TTSError(TTSError::preprocessingFailed, QStringLiteral("Invalid URL"));
    }
    QJsonObject body{{QStringLiteral("text"), text},
                     {QStringLiteral("source"), ttsTextSourceWireValue(source)},
                     {QStringLiteral("mode"), TTSModes::rawValue(mode)}};
    // Without a target language the key is left out of the body, not sent as null.
    if (targetLanguage)
        body.insert(QStringLiteral("targetLanguage"), *targetLanguage);

    HttpRequest request = HttpRequest::post(*url);
    request.setBearer(token);
    request.setJsonBody(body);
    // The timeout is held in seconds, so 60 becomes 60000 ms and 0.5 becomes 500 ms.
    request.timeout = std::chrono::milliseconds(qint64(m_requestTimeout * 1000));
    request.maxReplyBytes = maxReplyBytes;
    HttpResponse reply;
    bool cancelled = false;
    try {
        reply = co_await m_transport->send(request, cancel);
    } catch (const NetworkError &e) {
        // A cut-short request is the caller's cancellation; other transport errors pass unchanged.
        if (e.kind() != NetworkError::cancelled)
            throw;
        cancelled = true;
    }
    if (cancelled)
        throw CancelledError();
    // Other success codes count as failures as well: a 204 ends as "Unexpected error (204)".
    if (reply.status != 200)
        throw errorForReply(reply.status, reply.body);

    QString decodeError;
    const std::optional<TTSPreprocessResponse> decoded = TTSPreprocessResponse::decode(reply.body, &decodeError);
    if (!decoded) {
        qCCritical(lcTts, "Failed to decode response: %s", logText(decodeError).constData());
        // A 200 may still carry an "error" string in place of a result; that text is preferred to
        // the general message because it says more about the cause.
        bool isObject = false;
        const QJsonValue error = jsonObject(reply.body, &isObject).value(QLatin1String("error"));
        throw TTSError(TTSError::preprocessingFailed,
                       isObject && error.isString() ? error.toString() : QStringLiteral("Failed to parse response"));
    }
    const ProcessedText processed = ProcessedText::from(text, *decoded);
    qCInfo(lcTts, "TTS preprocessing completed: lang=%s, words=%ld", logText(processed.detectedLanguage).constData(),
           long(processed.wordCount));
    co_return processed;
}
