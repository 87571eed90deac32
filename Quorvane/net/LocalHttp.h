#pragma once

// Plain http to a server on this machine over a connection of the request's own. Any local user can
// listen on a loopback port, and a connection kept open outlives the owner check of the request it
// served: the server may since have closed its listener and let the user's own server take the port
// while it still holds the connection. So each exchange opens a connection, lets the caller vouch
// for that very connection (who holds its far end) before a byte is sent, asks the server to close
// it after the reply ("Connection: close") and closes it itself: no later request can travel on it.

#include "net/Http.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <functional>
#include <optional>

// Reads one HTTP/1.1 reply as its bytes arrive: the head (interim 1xx replies skipped), then a body
// framed by Content-Length, by chunks, or by the end of the connection; none after HEAD, 204, 304.
// Bytes after the reply are ignored (the connection is not reused).
class Http1ReplyReader {
public:
    enum class State { reading, done, failed };
    static constexpr qsizetype maxHeadBytes = 64 * 1024;

    Http1ReplyReader(bool toHeadRequest, qint64 maxBodyBytes) : m_head(toHeadRequest), m_maxBody(maxBodyBytes) {}

    // Takes the bytes that arrived.
    State feed(QByteArrayView bytes);
    // The server closed the connection: done when the reply was complete or runs to the close.
    State closed();

    State state() const { return m_state; }
    // Why it failed: invalidReply, replyTooLarge or connectionLost.
    NetworkError::Kind failure() const { return m_failure; }
    // The reply, once done.
    const HttpResponse &response() const { return m_response; }
    HttpResponse takeResponse() { return std::move(m_response); }

private:
    enum class Phase { head, length, chunkSize, chunkData, chunkEnd, trailers, untilClose, over };

    State fail(NetworkError::Kind why);
    State finish();
    // A whole line (without its line ending) from the pending bytes, or none yet.
    std::optional<QByteArray> takeLine(qsizetype limit, bool &tooLong);
    bool endHead();
    bool appendBody(QByteArrayView bytes);

    bool m_head;
    qint64 m_maxBody;
    State m_state = State::reading;
    NetworkError::Kind m_failure = NetworkError::invalidReply;
    Phase m_phase = Phase::head;
    QByteArray m_pending;
    qsizetype m_scanned = 0; // how much of m_pending holds no line end
    QList<QByteArray> m_headLines;
    qsizetype m_headBytes = 0;
    qint64 m_remaining = 0;
    HttpResponse m_response;
};

namespace LocalHttp {

// Throws NetworkError to refuse the connection: gets our address and port, then the server's.
using Vouch = std::function<void(const QHostAddress &, quint16, const QHostAddress &, quint16)>;

// One request and its reply over a new connection to the URL's host and port, bounded by deadline
// and cancel; nothing is sent before vouch has accepted the connection. Redirects are the caller's.
// Throws NetworkError for everything below HTTP.
QCoro::Task<HttpResponse> exchange(HttpRequest request, CancelToken::Ptr cancel, Vouch vouch, QDeadlineTimer deadline);

// The request as it goes on the wire.
QByteArray requestBytes(const HttpRequest &request);

// The request a redirecting reply asks for, when it stays within the request's origin (scheme,
// host, port): 303 (and 301 or 302 after a POST) turns it into a GET without a body. None for any
// other reply, or a redirect elsewhere: that reply is the answer.
std::optional<HttpRequest> sameOriginRedirect(const HttpRequest &request, const HttpResponse &reply);

} // namespace LocalHttp
