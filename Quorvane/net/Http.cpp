/*
 * Builds requests, reads replies and decides whether a request may leave at all. send() is the way
 * in: it applies the URL policy, then looks at the cancel token, then checks who listens on a
 * local port, and only then calls the transport's perform(). A refusal at any of these steps is a
 * NetworkError with a fixed text. checkConnection is not part of that path; it is left for a
 * transport to call once it has a connection. Without listeners set, both owner checks let
 * everything pass.
 */
#include "Http.h"

#include "platform/LocalListeners.h"
#include "platform/Log.h"

#include <QHostAddress>

namespace {

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray findHeader(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &[n, v] : headers) {
        if (sameName(n, name))
            return v;
    }
    return QByteArray();
}

} // namespace

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Drops every header of that name, in any letter case, so one remains: setting content-type
    // after Content-Type leaves only the later, at the end of the list.
    removeHeader(name);
    headers.append({name, value});
}

void HttpRequest::removeHeader(const QByteArray &name)
{
    headers.removeIf([&](const QPair<QByteArray, QByteArray> &h) { return sameName(h.first, name); });
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

// Needed beside header(), where a missing header and one with an empty value both give an empty
// array.
bool HttpRequest::hasHeader(const QByteArray &name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return sameName(h.first, name); });
}

void HttpRequest::setBearer(const QString &token)
{
    setHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
}

void HttpRequest::setJsonBody(const QJsonObject &object)
{
    setBody(QJsonDocument(object).toJson(QJsonDocument::Compact), QByteArrayLiteral("application/json"));
}

void HttpRequest::setJsonBody(const QJsonArray &array)
{
    setBody(QJsonDocument(array).toJson(QJsonDocument::Compact), QByteArrayLiteral("application/json"));
}

void HttpRequest::setBody(const QByteArray &data, const QByteArray &contentType)
{
    body = data;
    // Overwrites a Content-Type set earlier, so a caller wanting another one for JSON must set it
    // after the body.
    setHeader(QByteArrayLiteral("Content-Type"), contentType);
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

std::optional<QJsonDocument> HttpResponse::json() const
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return std::nullopt;
    return doc;
}

std::optional<QJsonObject> HttpResponse::jsonObject() const
{
    const std::optional<QJsonDocument> doc = json();
    // Valid JSON with an array at the top gives none here, though json() returns it.
    if (!doc || !doc->isObject())
        return std::nullopt;
    return doc->object();
}

HttpResponse HttpResponse::withJson(int status, const QJsonObject &object)
{
    return HttpResponse{status, {{"Content-Type", "application/json"}}, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

HttpResponse HttpResponse::withJson(int status, const QJsonArray &array)
{
    return HttpResponse{status, {{"Content-Type", "application/json"}}, QJsonDocument(array).toJson(QJsonDocument::Compact)};
}

QString NetworkError::errorDescription() const
{
    // No default case, so the compiler can warn when a new Kind lacks a text; the return after the
    // switch is for a value outside the enum.
    switch (m_kind) {
    case timedOut:
        return QStringLiteral("The network request timed out.");
    case cancelled:
        return QStringLiteral("The network request was cancelled.");
    case connectionLost:
        return QStringLiteral("The network connection was lost.");
    case replyTooLarge:
        return QStringLiteral("The network reply was too large.");
    case cannotConnect:
        return QStringLiteral("The network connection to the server could not be made.");
    case secureConnectionFailed:
        return QStringLiteral("A secure network connection to the server could not be made.");
    case invalidReply:
        return QStringLiteral("The network reply could not be read.");
    case addressRefused:
        return QStringLiteral("The network address was refused: only https, or http on this machine.");
    case unavailable:
        return QStringLiteral("The network session is not available.");
    case foreignLocalServer:
        return QStringLiteral("The network server on this computer belongs to another user, so nothing was sent to it.");
    case uncheckedLocalServer:
        return QStringLiteral(
            "The owner of the network server on this computer could not be checked, so nothing was sent to it.");
    }
    return QStringLiteral("Unknown network error.");
}

bool NetworkError::isLocalServerRefusal(const QString &text)
{
    // Compared with the texts the errors themselves produce, so rewording one keeps this working.
    // The whole text must match: anything added before or after it makes this false.
    return text == NetworkError(foreignLocalServer).errorDescription()
           || text == NetworkError(uncheckedLocalServer).errorDescription();
}

namespace Http {

bool isAllowedURL(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QUrl> endpointURL(const QString &base, const QString &path)
{
    QString text = base.trimmed();
    // A base ending in v1// with the path /chat gives v1/chat. The path must bring its own slash,
    // for none is added.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text + path, QUrl::StrictMode);
    if (!isAllowedURL(url))
        return std::nullopt;
    return url;
}

} // namespace Http

namespace {
// "127.0.0.1:8790", "[::1]:8790" for the log.
QByteArray serverText(const QUrl &url)
{
    const QString host = url.host();
    // QUrl gives an IPv6 host without its brackets; they are put back so that its colons are not
    // mistaken for the port's.
    const QString hostText = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return Log::publicText(hostText + QLatin1Char(':') + QString::number(url.port(80)));
}
} // namespace

void HttpTransport::checkLocalServer(const QUrl &url) const
{
    // https proves the server by its certificate; plain http here proves nothing.
    if (!m_listeners || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return;
    const LocalListeners::Answer answer = m_listeners->ownerOf(url.host(), quint16(url.port(80)));
    const QByteArray where = serverText(url);
    switch (answer.owner) {
    case LocalListeners::Owner::self:
        return;
    case LocalListeners::Owner::nobody:
        // Nothing to send to; and a port found free could be taken by anyone before we connect.
        qCWarning(lcGeneral, "Nothing listens on %s: nothing sent", where.constData());
        throw NetworkError(NetworkError::cannotConnect);
    case LocalListeners::Owner::another:
        qCCritical(lcGeneral, "Not sending to %s: the server listening there belongs to another user (uid %ld)",
                   where.constData(), long(answer.uid));
        throw NetworkError(NetworkError::foreignLocalServer);
    case LocalListeners::Owner::unknown:
        // Leaves the switch for the refusal below: an owner that cannot be read counts as a no.
        break;
    }
    qCCritical(lcGeneral, "Not sending to %s: who runs the server there could not be read", where.constData());
    throw NetworkError(NetworkError::uncheckedLocalServer);
}

void HttpTransport::checkConnection(const QUrl &url, const QHostAddress &local, quint16 localPort,
                                    const QHostAddress &peer, quint16 peerPort) const
{
    if (!m_listeners)
        return;
    // Asks about this exact pair of ends, not about who listens now. The scheme is not looked at,
    // so the caller chooses which connections need the check.
    const LocalListeners::Answer answer = m_listeners->ownerOfConnection(local.toString(), localPort, peer.toString(), peerPort);
    const QByteArray where = serverText(url);
    switch (answer.owner) {
    case LocalListeners::Owner::self:
        return;
    case LocalListeners::Owner::another:
        qCCritical(lcGeneral, "Not sending to %s: the connection made there is held by another user (uid %ld)",
                   where.constData(), long(answer.uid));
        throw NetworkError(NetworkError::foreignLocalServer);
    // Unlike in checkLocalServer, nobody does not mean cannotConnect: the connection is already
    // made, so finding no holder leaves its owner unproven.
    case LocalListeners::Owner::nobody:
    case LocalListeners::Owner::unknown:
        break;
    }
    qCCritical(lcGeneral, "Not sending to %s: who holds the connection made there could not be read", where.constData());
    throw NetworkError(NetworkError::uncheckedLocalServer);
}

// Both parameters are taken by value because the coroutine may outlive the caller's arguments
// while suspended. What is thrown here reaches the caller when it awaits the task, not at the
// call.
QCoro::Task<HttpResponse> HttpTransport::send(HttpRequest request, CancelToken::Ptr cancel)
{
    if (!Http::isAllowedURL(request.url))
        throw NetworkError(NetworkError::addressRefused);
    if (cancel && cancel->isCancelled())
        throw NetworkError(NetworkError::cancelled);
    // Plain http passes the URL policy only for this machine.
    checkLocalServer(request.url);
    co_return co_await perform(request, cancel);
}
