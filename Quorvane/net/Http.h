#pragma once

// The one HTTP layer of the app: every client of the AI proxy and the backend sends through it.
//
// Usage:
//     HttpRequest request = HttpRequest::post(url);          // or get/patch/del, or set method
//     request.setHeader("apikey", key);
//     request.setBearer(accessToken);                         // same-origin redirects only (always)
//     request.setJsonBody(QJsonObject{{"email", email}});    // or setBody(bytes, "image/png")
//     request.timeout = 30s;                                  // the WHOLE exchange, not idle time
//     request.maxReplyBytes = 1 << 20;                        // a longer reply is an error
//     HttpResponse reply = co_await transport->send(request, cancel);
//     if (reply.isSuccess()) ... reply.json() ...
//
// `send` throws NetworkError for everything below HTTP (refused address, time-out, cancelled,
// connection lost, reply too large, ...): each has a fixed text of ours containing "network",
// never Qt's errorString(), which embeds the URL. Any HTTP status, 4xx and 5xx included, is a
// normal HttpResponse; callers read the status themselves.
//
// Transports: QtHttpTransport (real, QNetworkAccessManager; QtHttpTransport::shared() is the app's
// one) and FakeHttpTransport (Quorvane/net/fake, scripted replies, records requests) for unit tests.
// Backend tables: net/Postgrest.h.

#include "platform/CancelToken.h"
#include "platform/LocalizedError.h"

class LocalListeners;
class QHostAddress;

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    static constexpr std::chrono::milliseconds defaultTimeout{30000};
    static constexpr qint64 defaultMaxReplyBytes = 4 * 1024 * 1024;

    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Bound on the whole exchange, from sending to the last byte of the reply.
    std::chrono::milliseconds timeout = defaultTimeout;
    // A reply body (after decompression) longer than this fails with replyTooLarge.
    qint64 maxReplyBytes = defaultMaxReplyBytes;
    // Redirects are followed only within the same origin (scheme, host, port); off: never followed.
    // A refused redirect comes back as the 3xx response.
    bool followRedirects = true;

    static HttpRequest get(const QUrl &url) { return make("GET", url); }
    static HttpRequest post(const QUrl &url) { return make("POST", url); }
    static HttpRequest put(const QUrl &url) { return make("PUT", url); }
    static HttpRequest patch(const QUrl &url) { return make("PATCH", url); }
    static HttpRequest del(const QUrl &url) { return make("DELETE", url); }

    // Replaces any header of that name (names compare case-insensitively).
    void setHeader(const QByteArray &name, const QByteArray &value);
    void setHeader(const QByteArray &name, const QString &value) { setHeader(name, value.toUtf8()); }
    void removeHeader(const QByteArray &name);
    // The value of the first header of that name, or a null array.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // "Authorization: Bearer <token>".
    void setBearer(const QString &token);

    void setJsonBody(const QJsonObject &object);
    void setJsonBody(const QJsonArray &array);
    // Raw bytes with their content type (images, audio, multipart built by the caller).
    void setBody(const QByteArray &data, const QByteArray &contentType);

private:
    static HttpRequest make(const char *method, const QUrl &url)
    {
        HttpRequest r;
        r.method = method;
        r.url = url;
        return r;
    }
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    QByteArray header(const QByteArray &name) const;
    // The body as JSON; none when it is empty or not JSON.
    std::optional<QJsonDocument> json() const;
    std::optional<QJsonObject> jsonObject() const;

    static HttpResponse withJson(int status, const QJsonObject &object);
    static HttpResponse withJson(int status, const QJsonArray &array);
};

// A failure below HTTP. Every text says "network" and none carries a URL or server text.
class NetworkError : public LocalizedError {
public:
    enum Kind {
        timedOut,               // "The network request timed out."
        cancelled,              // "The network request was cancelled."
        connectionLost,         // "The network connection was lost."
        replyTooLarge,          // "The network reply was too large."
        cannotConnect,          // "The network connection to the server could not be made."
        secureConnectionFailed, // "A secure network connection to the server could not be made."
        invalidReply,           // "The network reply could not be read."
        addressRefused,         // "The network address was refused: only https, or http on this machine."
        unavailable,            // "The network session is not available."
        foreignLocalServer,     // "The network server on this computer belongs to another user, so nothing was sent to it."
        uncheckedLocalServer,   // "The owner of the network server on this computer could not be checked, so nothing was sent to it."
    };

    explicit NetworkError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString errorDescription() const override;
    bool operator==(const NetworkError &o) const { return m_kind == o.m_kind; }
    // Whether text is the description of a refused local server (foreignLocalServer,
    // uncheckedLocalServer): nothing was sent, and retrying does not help until the user acts.
    static bool isLocalServerRefusal(const QString &text);

private:
    Kind m_kind;
};

namespace Http {

// The URL policy: https anywhere; plain http only to this machine (localhost, 127/8, ::1).
bool isAllowedURL(const QUrl &url);
// base (trimmed, trailing slashes dropped) + path, parsed strictly; none when it cannot be
// formed or the policy refuses it.
std::optional<QUrl> endpointURL(const QString &base, const QString &path);

} // namespace Http

// One HTTP exchange. send() checks the URL policy and who runs a local server, then hands the
// request to the transport.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Throws NetworkError (addressRefused, foreignLocalServer, ... before anything is sent);
    // otherwise the server's answer.
    QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken::Ptr cancel = {});

    // With listeners set, a plain http request to this machine is sent only when every socket
    // listening on its port is this user's (any local user can listen on a free loopback port).
    // Asked before every such request: a verdict kept would outlive a server that changed hands.
    // Who listens now is not who holds a connection made earlier: a transport that sends over a
    // connection also has its far end vouched for (checkConnection) before sending on it.
    void setLocalListeners(LocalListeners *listeners) { m_listeners = listeners; }

protected:
    virtual QCoro::Task<HttpResponse> perform(HttpRequest request, CancelToken::Ptr cancel) = 0;

    LocalListeners *localListeners() const { return m_listeners; }
    // Throws NetworkError unless every socket listening on the URL's port is this user's.
    void checkLocalServer(const QUrl &url) const;
    // Throws NetworkError unless the far end of this connection (to the URL's server) is this user's.
    void checkConnection(const QUrl &url, const QHostAddress &local, quint16 localPort, const QHostAddress &peer,
                         quint16 peerPort) const;

private:
    LocalListeners *m_listeners = nullptr;
};
