/*
 * Uploads a recording and returns its transcript. transcribe() obtains a token, builds the form
 * body, sends it and reads the "text" member of the JSON reply. On a first 401 it refreshes the
 * session and calls itself with isRetry set, which bounds the recursion to one extra upload.
 * Server text that ends up in a log line passes through logText().
 */
#include "STTTranscriptionClient.h"

#include "STTError.h"
#include "account/TokenRefresher.h"
#include "ai/AIClient.h"
#include "net/Http.h"
#include "platform/Log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUuid>
#include <optional>

namespace {

// Multipart lines end in CR LF on every platform, so a plain newline would not do.
const QByteArray kCrlf = QByteArrayLiteral("\r\n");

// Strict decoding: invalid bytes give nullopt instead of replacement characters. The decoder is
// stateless, so a sequence cut off at the end counts as an error too.
std::optional<QString> utf8Text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work on conversion to QString, so hasError() means something only after
    // this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

STTError sessionExpired()
{
    return STTError(401, QStringLiteral("Session expired. Please restart the app."));
}

} // namespace

STTTranscriptionClient::STTTranscriptionClient(HttpTransport *transport, TokenRefresher *session,
                                               Preferences *defaults, BoundaryMaker makeBoundary)
    : m_transport(transport), m_session(session), m_defaults(defaults),
      m_makeBoundary(makeBoundary ? std::move(makeBoundary) : BoundaryMaker(&STTTranscriptionClient::newBoundary))
{
}

QString STTTranscriptionClient::newBoundary()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QByteArray STTTranscriptionClient::multipartBody(const QByteArray &audio, const QString &boundary)
{
    const QByteArray b = boundary.toUtf8();
    QByteArray body;
    // The fixed text takes 106 bytes, so 110 leaves a little room and the body is built without
    // reallocation. A 36 character boundary makes 106 + 72 = 178 bytes around the audio.
    body.reserve(audio.size() + 110 + 2 * b.size());
    body += "--" + b + kCrlf;
    body += QByteArrayLiteral("Content-Disposition: form-data; name=\"file\"; filename=\"audio.m4a\"") + kCrlf;
    // The second line break makes the empty line that separates the part's headers from its data.
    body += QByteArrayLiteral("Content-Type: audio/m4a") + kCrlf + kCrlf;
    body += audio;
    body += kCrlf;
    // The trailing "--" marks the end of the form; without it the server would expect another
    // part.
    body += "--" + b + "--" + kCrlf;
    return body;
}

QCoro::Task<QString> STTTranscriptionClient::transcribe(QByteArray audio, bool isRetry)
{
    std::optional<QString> token;
    if (m_session) {
        try {
            token = co_await m_session->accessToken();
        } catch (const std::exception &) {
            token.reset(); // a token that cannot be known now is no token
        }
    }
    // Past this point m_session is known to be set, since a token can come from nowhere else. The
    // refresh below relies on that.
    if (!token || token->isEmpty())
        throw STTError(401, QStringLiteral("Not authenticated"));

    const std::optional<QUrl> url = AIClient::endpointURL(m_defaults, QString::fromLatin1(path));
    if (!url)
        throw NetworkError(NetworkError::addressRefused);
    // Made once per upload and used in both body and header, which must agree for the server to
    // find the parts.
    const QString boundary = m_makeBoundary();
    HttpRequest request = HttpRequest::post(*url);
    request.setBearer(*token);
    request.setBody(multipartBody(audio, boundary), "multipart/form-data; boundary=" + boundary.toUtf8());
    request.timeout = requestTimeout;
    request.maxReplyBytes = maxReplyBytes;
    const HttpResponse response = co_await m_transport->send(request);

    // A 401 on the repeated upload skips this block and is handled as an ordinary error status
    // below.
    if (response.status == 401 && !isRetry) {
        qCInfo(lcStt, "STT auth failed, refreshing session and retrying...");
        QString text;
        QString failure;
        bool failed = false;
        try {
            // No renewed token: the same upload would only be refused again.
            const std::optional<QString> renewed = co_await m_session->refreshToken();
            if (!renewed)
                throw sessionExpired();
            // The second call asks accessToken() again rather than being handed the renewed token.
            text = co_await transcribe(audio, true);
        } catch (const LocalizedError &e) {
            failure = e.logDescription();
            failed = true;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
            failed = true;
        }
        // A failure of the refresh or of the second upload reaches the caller as an expired
        // session; the actual reason goes to the log.
        if (failed) {
            qCCritical(lcStt, "Session refresh failed: %s", failure.toUtf8().constData());
            throw sessionExpired();
        }
        co_return text;
    }

    if (response.status != 200) {
        const QString bodyText = utf8Text(response.body).value_or(QStringLiteral("Unknown error"));
        qCCritical(lcStt, "STT API error %ld: %s", long(response.status), logText(bodyText).constData());
        // The last argument marks the description as quoting the server, which makes
        // logDescription() filter it.
        throw STTError(response.status, QStringLiteral("Transcription failed: ") + bodyText, true);
    }

    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    // A reply that is not JSON, or not an object, gives a null value and fails the string check
    // below. An empty string passes and is returned as an empty transcript.
    const QJsonValue text = doc.isObject() ? doc.object().value(QLatin1String("text")) : QJsonValue();
    if (!text.isString()) {
        const QString bodyText = utf8Text(response.body).value_or(QStringLiteral("Unable to decode response"));
        qCCritical(lcStt, "Failed to parse STT response: %s", logText(bodyText).constData());
        throw STTError(-1, QStringLiteral("Invalid response from server"));
    }
    co_return text.toString();
}
