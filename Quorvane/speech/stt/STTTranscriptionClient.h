#pragma once

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>

class HttpTransport;
class Preferences;
class TokenRefresher;

// The client of "/api/stt-transcribe": one recording up as multipart form data, its text back.
// A 401 renews the session once and repeats the request once. Throws STTError, or NetworkError
// for failures below HTTP.
class STTTranscriptionClient {
public:
    static constexpr const char *path = "/api/stt-transcribe";
    static constexpr std::chrono::milliseconds requestTimeout{60000};
    // A transcript of an hour's speech is far below this.
    static constexpr qint64 maxReplyBytes = 1024 * 1024;

    using BoundaryMaker = std::function<QString()>;

    // defaults holds the proxy's base URL; makeBoundary defaults to a new upper-case UUID.
    STTTranscriptionClient(HttpTransport *transport, TokenRefresher *session, Preferences *defaults,
                           BoundaryMaker makeBoundary = {});

    QCoro::Task<QString> transcribe(QByteArray audio, bool isRetry = false);

    // The form body around the audio: 178 bytes plus twice the boundary's length beyond 36.
    static QByteArray multipartBody(const QByteArray &audio, const QString &boundary);
    static QString newBoundary();

private:
    HttpTransport *m_transport;
    TokenRefresher *m_session;
    Preferences *m_defaults;
    BoundaryMaker m_makeBoundary;
};
