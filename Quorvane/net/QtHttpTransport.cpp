/*
 * Sends one HTTP request and turns what Qt reports into an HttpResponse or a thrown NetworkError.
 * perform() picks the route: plain http with local listeners set goes over one-off connections,
 * everything else through the session. On the session route the signal handlers and the waiting
 * coroutine share one Exchange, where the first reason to stop is stored before the reply is
 * aborted. After the wait that reason is looked at first, then Qt's own error, then the size and
 * length of the body.
 */
#include "QtHttpTransport.h"

#include "DeleteLater.h"

#include "net/LocalHttp.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QTimer>
#include <QCoro/QCoroNetworkReply>
#include <memory>

namespace {

// What one exchange has gathered; shared with the reply's signal handlers.
struct Exchange {
    std::optional<NetworkError::Kind> stoppedBy; // set before we abort(), so our reasons win
    QByteArray body;
    // Largest body accepted, in bytes; a body of exactly this size still passes.
    qint64 cap = 0;
};

// Errors not listed, such as RemoteHostClosedError, count as a lost connection.
NetworkError::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::UnknownProxyError:
        return NetworkError::cannotConnect;
    case QNetworkReply::TimeoutError:
        return NetworkError::timedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return NetworkError::secureConnectionFailed;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::UnknownContentError:
        return NetworkError::invalidReply;
    default:
        return NetworkError::connectionLost;
    }
}

} // namespace

QNetworkAccessManager *QtHttpTransport::sharedSession()
{
    // The application object owns the session. The QPointer turns null when it is deleted, so a
    // later call makes a new one instead of returning a dangling pointer.
    static QPointer<QNetworkAccessManager> session;
    if (!session)
        session = new QNetworkAccessManager(QCoreApplication::instance());
    return session;
}

QtHttpTransport *QtHttpTransport::shared()
{
    static QtHttpTransport transport(sharedSession());
    // The initialiser runs once, on the first call, so the platform must be installed by then;
    // listeners set later are not picked up here.
    static const bool checked = [] {
        transport.setLocalListeners(Platform::current().localListeners);
        return true;
    }();
    Q_UNUSED(checked);
    return &transport;
}

QCoro::Task<HttpResponse> QtHttpTransport::perform(HttpRequest request, CancelToken::Ptr cancel)
{
    if (localListeners() && request.url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        co_return co_await performOnOwnConnections(std::move(request), std::move(cancel));
    co_return co_await performOnSession(std::move(request), std::move(cancel));
}

QCoro::Task<HttpResponse> QtHttpTransport::performOnOwnConnections(HttpRequest request, CancelToken::Ptr cancel)
{
    // As many as the session would follow.
    constexpr int maxRedirects = 50;
    // One deadline spans all redirects: with a 30 s limit, a first exchange of 20 s leaves 10 s
    // for the next.
    const QDeadlineTimer deadline(request.timeout);
    for (int redirects = 0;; ++redirects) {
        const QUrl url = request.url;
        auto vouch = [this, url](const QHostAddress &local, quint16 localPort, const QHostAddress &peer, quint16 peerPort) {
            checkConnection(url, local, localPort, peer, peerPort);
        };
        HttpResponse reply = co_await LocalHttp::exchange(request, cancel, vouch, deadline);
        std::optional<HttpRequest> next;
        // At 50 redirects next stays empty, so the 51st reply is returned as it stands, even if it
        // is another 3xx.
        if (request.followRedirects && redirects < maxRedirects)
            next = LocalHttp::sameOriginRedirect(request, reply);
        if (!next)
            co_return reply;
        request = std::move(*next);
        checkLocalServer(request.url);
    }
}

QCoro::Task<HttpResponse> QtHttpTransport::performOnSession(HttpRequest request, CancelToken::Ptr cancel)
{
    // Null once the session has been deleted, since m_session is a QPointer.
    if (!m_session)
        throw NetworkError(NetworkError::unavailable);

    QNetworkRequest qr(request.url);
    for (const auto &[name, value] : request.headers)
        qr.setRawHeader(name, value);
    // The whole-exchange timer below replaces Qt's idle time-out.
    qr.setTransferTimeout(0);
    // Credentials never follow a redirect to another origin.
    qr.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    request.followRedirects ? QNetworkRequest::SameOriginRedirectPolicy
                                            : QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *r = nullptr;
    // get(qr) carries no body, so a GET that has one goes out as a custom request.
    if (request.method == "GET" && request.body.isEmpty())
        r = m_session->get(qr);
    else
        r = m_session->sendCustomRequest(qr, request.method, request.body);
    // Owns the reply on every way out, throws included. The timer and the handlers below are tied
    // to r and go with it.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(r);

    auto exchange = std::make_shared<Exchange>();
    exchange->cap = request.maxReplyBytes;
    // The first reason counts, even when Qt has already read the whole reply.
    auto stop = [exchange, r](NetworkError::Kind why) {
        if (exchange->stoppedBy)
            return;
        exchange->stoppedBy = why;
        if (!r->isFinished())
            r->abort();
    };
    // Read as it arrives so the cap holds for the bytes in memory, not only for the total.
    QObject::connect(r, &QNetworkReply::readyRead, r, [exchange, r, stop] {
        // Once stopped, later chunks are ignored, so the body cannot grow again.
        if (exchange->stoppedBy)
            return;
        exchange->body += r->readAll();
        // With a cap of 10, chunks of 6 and 5 bytes make 11 and stop the reply at the second
        // chunk.
        if (exchange->body.size() > exchange->cap) {
            exchange->body.clear();
            stop(NetworkError::replyTooLarge);
        }
    });
    // Refuses an oversized reply on its declared length, before the body is gathered. A reply
    // without Content-Length is caught by the running count above.
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [exchange, r, stop] {
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > exchange->cap)
            stop(NetworkError::replyTooLarge);
    });
    auto *deadline = new QTimer(r);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, r, [stop] { stop(NetworkError::timedOut); });
    // At least 1 ms, so a zero or negative limit still gives a timer that fires and ends the
    // exchange.
    deadline->start(std::max<qint64>(1, request.timeout.count()));

    QMetaObject::Connection onCancel;
    if (cancel) {
        // A token cancelled earlier has already sent its signal, so connecting alone would miss
        // it.
        if (cancel->isCancelled())
            stop(NetworkError::cancelled);
        else
            onCancel = QObject::connect(cancel.get(), &CancelToken::cancelled, r,
                                        [stop] { stop(NetworkError::cancelled); });
    }
    // stop() may have finished the reply just above; only one still running is waited for.
    if (!r->isFinished())
        co_await r;
    // From here a late cancel or time-out can no longer change the result. Disconnecting an empty
    // connection does nothing.
    QObject::disconnect(onCancel);
    deadline->stop();

    // Must come before r->error(), where our own abort() would show up as OperationCanceledError.
    if (exchange->stoppedBy)
        throw NetworkError(*exchange->stoppedBy);

    const QNetworkReply::NetworkError error = r->error();
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A refused redirect still is the server's 3xx answer; other network-layer failures are ours.
    const bool networkLayer = error > QNetworkReply::NoError && error <= QNetworkReply::UnknownNetworkError
                              && error != QNetworkReply::InsecureRedirectError
                              && error != QNetworkReply::TooManyRedirectsError;
    // Our own stops have thrown by now, so this abort came from elsewhere.
    if (error == QNetworkReply::OperationCanceledError)
        throw NetworkError(NetworkError::connectionLost);
    // A 404 sets ContentNotFoundError (203), which lies above UnknownNetworkError (99), so it is
    // returned as a response and not thrown.
    if (!status.isValid() || networkLayer) {
        if (error == QNetworkReply::NoError)
            throw NetworkError(NetworkError::invalidReply);
        throw NetworkError(kindOf(error));
    }

    HttpResponse out;
    out.status = status.toInt();
    // Takes bytes that no readyRead handler has read; the cap is then checked once more because of
    // them.
    if (r->isOpen())
        exchange->body += r->readAll();
    if (exchange->body.size() > exchange->cap)
        throw NetworkError(NetworkError::replyTooLarge);
    out.body = std::move(exchange->body);
    for (const auto &[name, value] : r->rawHeaderPairs())
        out.headers.append({name, value});
    // Qt can finish a reply whose connection closed mid-body without an error; a body shorter
    // than its Content-Length is a lost connection, not an answer. (Qt drops that header when it
    // decompresses, so the check never misreads a compressed reply.)
    const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
    // A 304 or the answer to a HEAD may state the length of a body it does not carry, so these are
    // left out. Otherwise 60 bytes under a Content-Length of 100 is a lost connection.
    const bool hasBody = out.status >= 200 && out.status != 204 && out.status != 304;
    if (hasBody && length.isValid() && out.body.size() < length.toLongLong() && request.method != "HEAD")
        throw NetworkError(NetworkError::connectionLost);
    co_return out;
}
