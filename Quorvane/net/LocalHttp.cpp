/*
 * Sends one HTTP request over a fresh TCP connection and parses the reply as its bytes come in.
 * exchange() opens a Connection, whose socket signals first run the caller's check of the peer,
 * then write the bytes from requestBytes(), then feed what arrives to an Http1ReplyReader. The
 * reader is a state machine over a buffer of unread bytes, so a reply may be split at any point
 * between calls. Reply, failure, timeout and cancellation meet in Connection::end(), whose signal
 * wakes the coroutine to return or throw. Following a redirect is a separate step, for which
 * sameOriginRedirect() prepares the next request.
 */
#include "LocalHttp.h"

#include "DeleteLater.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cctype>

namespace {

// Counts the extension too; a longer chunk-size line makes the reply invalid instead of letting
// the buffer grow.
constexpr qsizetype kMaxChunkLine = 4096;

bool sameName(const QByteArray &a, const char *b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Empty text, signs and spaces are refused, so the number conversions made after this check see
// plain digits.
bool allDigits(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The values of every header of that name, as one comma-separated list.
QByteArray listValue(const HttpHeaders &headers, const char *name)
{
    QByteArray out;
    for (const auto &[n, v] : headers) {
        if (!sameName(n, name))
            continue;
        // Two Content-Length headers of 5 give "5,5", just like one header holding "5,5", so
        // endHead() checks both forms alike.
        if (!out.isEmpty())
            out += ',';
        out += v;
    }
    // Still null when no header matched; endHead() uses that to notice a missing Content-Length.
    return out;
}

} // namespace

// Returns the new state so that feed() can fail and return in one statement. The partial body is
// dropped, and since the state is no longer reading, later bytes or a close change nothing.
Http1ReplyReader::State Http1ReplyReader::fail(NetworkError::Kind why)
{
    m_failure = why;
    m_state = State::failed;
    m_phase = Phase::over;
    m_pending.clear();
    m_scanned = 0;
    m_response.body.clear();
    return m_state;
}

// Drops whatever follows the reply in the buffer; m_response stays for takeResponse().
Http1ReplyReader::State Http1ReplyReader::finish()
{
    m_state = State::done;
    m_phase = Phase::over;
    m_pending.clear();
    m_scanned = 0;
    return m_state;
}

// The limit counts the bytes before '\n', a '\r' included. With no line end yet it applies to
// everything pending, so an endless line fails as soon as it passes the limit. An empty result
// means either "wait for more" or "too long", so callers must look at tooLong as well.
std::optional<QByteArray> Http1ReplyReader::takeLine(qsizetype limit, bool &tooLong)
{
    // Bytes dripping in one at a time are each looked at once.
    const qsizetype end = m_pending.indexOf('\n', m_scanned);
    tooLong = end < 0 ? m_pending.size() > limit : end > limit;
    if (end < 0 || tooLong) {
        // The next search starts here. Code that removes bytes from the front of m_pending must
        // reset m_scanned, or a line end could be skipped.
        m_scanned = m_pending.size();
        return std::nullopt;
    }
    QByteArray line = m_pending.left(end);
    m_pending.remove(0, end + 1);
    m_scanned = 0;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// On overflow fail() has already run, so the caller just returns m_state.
bool Http1ReplyReader::appendBody(QByteArrayView bytes)
{
    if (m_response.body.size() + bytes.size() > m_maxBody) {
        fail(NetworkError::replyTooLarge);
        return false;
    }
    m_response.body.append(bytes);
    return true;
}

// Turns the collected lines into status and headers and picks the phase that reads the body. False
// means fail() has run. True can also mean that the reply is finished, or that the phase is still
// head after an interim reply; feed() simply loops on m_phase.
bool Http1ReplyReader::endHead()
{
    // "HTTP/1.x 200 reason"
    const QByteArray &statusLine = m_headLines.first();
    // In "HTTP/1.1 200 OK" the minor version is at index 7, the spaces at 8 and 12, the status at
    // 9 to 11. The reason may be missing, so 12 characters are enough. The size test must stay
    // ahead of the indexed reads.
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine.at(8) != ' '
        || !allDigits(QByteArrayView(statusLine).sliced(7, 1)) || !allDigits(QByteArrayView(statusLine).sliced(9, 3))
        || (statusLine.size() > 12 && statusLine.at(12) != ' ')) {
        fail(NetworkError::invalidReply);
        return false;
    }
    const int status = statusLine.mid(9, 3).toInt();
    HttpHeaders headers;
    for (qsizetype i = 1; i < m_headLines.size(); ++i) {
        const QByteArray &line = m_headLines.at(i);
        const qsizetype colon = line.indexOf(':');
        // No continuation lines, no space before the colon.
        if (colon <= 0 || line.front() == ' ' || line.front() == '\t' || line.left(colon).contains(' ')
            || line.left(colon).contains('\t')) {
            fail(NetworkError::invalidReply);
            return false;
        }
        headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // statusLine refers into this list and must not be used from here on. Resetting both gives the
    // head after an interim reply, or the trailers, the full allowance again.
    m_headLines.clear();
    m_headBytes = 0;
    if (status < 100 || status == 101) { // we never ask to switch protocols
        fail(NetworkError::invalidReply);
        return false;
    }
    if (status < 200)
        return true; // an interim reply: the real one follows
    m_response.status = status;
    m_response.headers = headers;

    // These replies carry no body even when they state a length: after HEAD, "Content-Length: 500"
    // would otherwise leave the reader waiting for bytes that do not come.
    if (m_head || status == 204 || status == 304) {
        finish();
        return true;
    }
    // Looked at before Content-Length, which is ignored when both are present.
    const QByteArray transfer = listValue(headers, "Transfer-Encoding");
    if (!transfer.isEmpty()) {
        // Chunked when it is the last coding; otherwise the body runs to the close.
        const QByteArray last = transfer.split(',').last().trimmed();
        m_phase = sameName(last, "chunked") ? Phase::chunkSize : Phase::untilClose;
        return true;
    }
    const QByteArray length = listValue(headers, "Content-Length");
    if (length.isNull()) {
        m_phase = Phase::untilClose;
        return true;
    }
    // Repeated values must agree.
    const QList<QByteArray> values = length.split(',');
    const QByteArray first = values.first().trimmed();
    for (const QByteArray &v : values) {
        // "5, 5" is read as 5, while "5, 6" is refused. Eighteen digits stay below the qint64
        // maximum, so the conversion cannot overflow.
        if (v.trimmed() != first || !allDigits(first) || first.size() > 18) {
            fail(NetworkError::invalidReply);
            return false;
        }
    }
    m_remaining = first.toLongLong();
    // An announced length over the cap fails here, before any of the body is stored.
    if (m_remaining > m_maxBody) {
        fail(NetworkError::replyTooLarge);
        return false;
    }
    if (m_remaining == 0)
        finish();
    else
        m_phase = Phase::length;
    return true;
}

// Loops until the pending bytes run out or the reply ends, so one call can pass through several
// phases, as when head and body arrive together.
Http1ReplyReader::State Http1ReplyReader::feed(QByteArrayView bytes)
{
    if (m_state != State::reading)
        return m_state;
    m_pending.append(bytes);
    bool tooLong = false;
    for (;;) {
        switch (m_phase) {
        case Phase::head:
        case Phase::trailers: {
            // The allowance covers the lines together, not each one: once 1000 bytes are counted,
            // the next line may have 65536 - 1000 = 64536.
            const std::optional<QByteArray> line = takeLine(maxHeadBytes - m_headBytes, tooLong);
            if (tooLong)
                return fail(NetworkError::invalidReply);
            if (!line)
                return m_state;
            m_headBytes += line->size() + 1;
            if (m_phase == Phase::trailers) {
                if (line->isEmpty())
                    return finish();
                continue; // trailers are not kept
            }
            if (!line->isEmpty()) {
                m_headLines << *line;
                continue;
            }
            // A blank line ends the head. With nothing before it there is no status line, and
            // endHead() relies on having one.
            if (m_headLines.isEmpty())
                return fail(NetworkError::invalidReply);
            if (!endHead())
                return m_state;
            continue;
        }
        case Phase::length:
        case Phase::chunkData: {
            // With 10 bytes remaining and 14 pending this takes 10 and leaves 4 for the next
            // phase; with 4 pending it takes 4 and waits for the other 6.
            const qsizetype take = qsizetype(std::min<qint64>(m_remaining, m_pending.size()));
            if (!appendBody(QByteArrayView(m_pending).first(take)))
                return m_state;
            m_pending.remove(0, take);
            m_scanned = 0;
            m_remaining -= take;
            if (m_remaining > 0)
                return m_state;
            if (m_phase == Phase::length)
                return finish();
            m_phase = Phase::chunkEnd;
            continue;
        }
        case Phase::chunkSize: {
            const std::optional<QByteArray> line = takeLine(kMaxChunkLine, tooLong);
            if (tooLong)
                return fail(NetworkError::invalidReply);
            if (!line)
                return m_state;
            // "1a3f;extension"
            const qsizetype extension = line->indexOf(';');
            // From "1a;x=y" this keeps "1a", which is 26 bytes of data.
            const QByteArray size = (extension < 0 ? *line : line->left(extension)).trimmed();
            // Fifteen hex digits stay below 2^60, so neither the conversion nor the sum with the
            // body size below can overflow. Signs and a "0x" prefix are refused too.
            const bool hex = !size.isEmpty() && size.size() <= 15
                             && std::all_of(size.begin(), size.end(), [](char c) { return std::isxdigit(uchar(c)); });
            if (!hex)
                return fail(NetworkError::invalidReply);
            const qint64 n = size.toLongLong(nullptr, 16);
            if (n == 0) {
                m_phase = Phase::trailers;
                continue;
            }
            // Checked against the announced size, before the chunk's data is taken in.
            if (m_response.body.size() + n > m_maxBody)
                return fail(NetworkError::replyTooLarge);
            m_remaining = n;
            m_phase = Phase::chunkData;
            continue;
        }
        case Phase::chunkEnd: {
            // The data of a chunk is followed by a line end of its own; anything else there means
            // size and data disagree. A lone '\r' is within the limit and waits for its '\n'.
            const std::optional<QByteArray> line = takeLine(2, tooLong);
            if (tooLong || (line && !line->isEmpty()))
                return fail(NetworkError::invalidReply);
            if (!line)
                return m_state;
            m_phase = Phase::chunkSize;
            continue;
        }
        case Phase::untilClose:
            // With no length to count down, the state stays reading until closed() finishes the
            // reply.
            if (!appendBody(m_pending))
                return m_state;
            m_pending.clear();
            return m_state;
        case Phase::over:
            return m_state;
        }
    }
}

// After "Content-Length: 10" and only 4 bytes, a close is connectionLost.
Http1ReplyReader::State Http1ReplyReader::closed()
{
    if (m_state != State::reading)
        return m_state;
    if (m_phase == Phase::untilClose)
        return finish();
    return fail(NetworkError::connectionLost);
}

namespace {

// One connection and its exchange; `over` once the reply is read or the exchange failed.
class Connection : public QObject {
    Q_OBJECT
public:
    // The request is turned into bytes here, so it need not outlive the constructor.
    Connection(const HttpRequest &request, LocalHttp::Vouch vouch)
        : reader(request.method == "HEAD", request.maxReplyBytes), m_vouch(std::move(vouch)),
          m_bytes(LocalHttp::requestBytes(request))
    {
        // Straight to the server: a proxy would be a third party holding the request.
        m_socket.setProxy(QNetworkProxy::NoProxy);
        connect(&m_socket, &QTcpSocket::connected, this, &Connection::onConnected);
        connect(&m_socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        connect(&m_socket, &QTcpSocket::disconnected, this, &Connection::onClosed);
        connect(&m_socket, &QTcpSocket::errorOccurred, this, &Connection::onError);
    }

    void open(const QString &host, quint16 port) { m_socket.connectToHost(host, port); }
    void stop(NetworkError::Kind why) { end(why); }
    bool isOver() const { return m_over; }

    Http1ReplyReader reader;
    // Empty after a success; it has a meaning only once isOver() is true.
    std::optional<NetworkError::Kind> error;

Q_SIGNALS:
    void over();

private:
    void onConnected()
    {
        if (m_over)
            return;
        // Runs before anything is written; a refusal ends the exchange with the kind that was
        // thrown.
        try {
            m_vouch(m_socket.localAddress(), m_socket.localPort(), m_socket.peerAddress(), m_socket.peerPort());
        } catch (const NetworkError &refused) {
            end(refused.kind());
            return;
        }
        // From here on arriving bytes are read, and a socket failure counts as connectionLost
        // instead of cannotConnect.
        m_connected = true;
        m_socket.write(m_bytes);
    }

    void onReadyRead()
    {
        if (m_over || !m_connected)
            return;
        switch (reader.feed(m_socket.readAll())) {
        case Http1ReplyReader::State::done:
            end(std::nullopt);
            break;
        case Http1ReplyReader::State::failed:
            end(reader.failure());
            break;
        case Http1ReplyReader::State::reading:
            break;
        }
    }

    void onClosed()
    {
        if (m_over)
            return;
        if (!m_connected) {
            end(NetworkError::cannotConnect);
            return;
        }
        // The last bytes may still sit in the socket's buffer and may complete the reply, so they
        // are fed before the reader hears of the close. This call can end the exchange, hence the
        // second check.
        onReadyRead();
        if (m_over)
            return;
        end(reader.closed() == Http1ReplyReader::State::done ? std::nullopt
                                                             : std::optional<NetworkError::Kind>(reader.failure()));
    }

    void onError(QAbstractSocket::SocketError what)
    {
        if (m_over)
            return;
        // A server that ends its body by closing raises RemoteHostClosedError, so that case goes
        // through onClosed() and can still be a success.
        if (!m_connected)
            end(NetworkError::cannotConnect);
        else if (what == QAbstractSocket::RemoteHostClosedError)
            onClosed();
        else
            end(NetworkError::connectionLost);
    }

    // The one way out of an exchange: the first reason wins and later ones are ignored.
    void end(std::optional<NetworkError::Kind> why)
    {
        if (m_over)
            return;
        // Set before abort(), which can emit disconnected at once; onClosed() then returns early.
        // The error is stored before over() is emitted because exchange() reads it on waking.
        m_over = true;
        error = why;
        // Never used again: whatever the server still sends or holds goes nowhere.
        m_socket.abort();
        Q_EMIT over();
    }

    QTcpSocket m_socket;
    LocalHttp::Vouch m_vouch;
    QByteArray m_bytes;
    bool m_connected = false;
    bool m_over = false;
};

} // namespace

namespace LocalHttp {

QByteArray requestBytes(const HttpRequest &request)
{
    const QUrl &url = request.url;
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    // QUrl returns an IPv6 host without its brackets; "::1" with port 8080 must go out as
    // "[::1]:8080".
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());

    QByteArray out = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : request.headers) {
        // Ours to set: the framing and the connection's fate.
        if (sameName(name, "Host") || sameName(name, "Content-Length") || sameName(name, "Transfer-Encoding")
            || sameName(name, "Connection"))
            continue;
        out += name + ": " + value + "\r\n";
    }
    // An empty POST says "Content-Length: 0", while a GET without a body gets no such header.
    if (!request.body.isEmpty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH")
        out += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    // The body as sent, never compressed: the size cap counts what we hold.
    if (!request.hasHeader("Accept-Encoding"))
        out += "Accept-Encoding: identity\r\n";
    out += "Connection: close\r\n\r\n";
    out += request.body;
    return out;
}

std::optional<HttpRequest> sameOriginRedirect(const HttpRequest &request, const HttpResponse &reply)
{
    const int status = reply.status;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    const QByteArray location = reply.header("Location");
    if (location.isEmpty())
        return std::nullopt;
    const QUrl target = request.url.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
    const QUrl &from = request.url;
    if (!target.isValid() || target.scheme().compare(from.scheme(), Qt::CaseInsensitive) != 0
        || target.host().compare(from.host(), Qt::CaseInsensitive) != 0 || target.port(80) != from.port(80))
        return std::nullopt;
    HttpRequest next = request;
    next.url = target;
    // A HEAD stays a HEAD, and 307 and 308 repeat method and body. Content-Type goes along with
    // the body it described; the other headers are kept.
    if ((status == 303 && request.method != "HEAD") || ((status == 301 || status == 302) && request.method == "POST")) {
        next.method = "GET";
        next.body.clear();
        next.removeHeader("Content-Type");
    }
    return next;
}

QCoro::Task<HttpResponse> exchange(HttpRequest request, CancelToken::Ptr cancel, Vouch vouch, QDeadlineTimer deadline)
{
    // A cancellation signalled before the connection below is made would not be heard, so the
    // token is asked first.
    if (cancel && cancel->isCancelled())
        throw NetworkError(NetworkError::cancelled);
    if (deadline.hasExpired())
        throw NetworkError(NetworkError::timedOut);

    // Released through the event loop: the exchange ends inside the socket's (or the timer's) own
    // signal, which resumes this coroutine, whose end must not pull the objects out from under Qt.
    const std::unique_ptr<Connection, DeleteLater> connection(new Connection(request, std::move(vouch)));
    // Parent of the timer and context of both lambdas, so destroying the connection also ends
    // them.
    Connection *c = connection.get();
    auto *timer = new QTimer(c);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, c, [c] { c->stop(NetworkError::timedOut); });
    // The deadline may have run out since the check above; at least 1 ms keeps the interval
    // positive and lets the timeout come through the event loop.
    if (!deadline.isForever())
        timer->start(std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    if (cancel)
        QObject::connect(cancel.get(), &CancelToken::cancelled, c, [c] { c->stop(NetworkError::cancelled); });
    c->open(request.url.host(), quint16(request.url.port(80)));
    // open() may fail at once and emit over() before anyone waits. end() does not emit it twice,
    // so awaiting then would hang.
    if (!c->isOver())
        co_await qCoro(c, &Connection::over);
    if (c->error)
        throw NetworkError(*c->error);
    co_return c->reader.takeResponse();
}

} // namespace LocalHttp

#include "LocalHttp.moc"
