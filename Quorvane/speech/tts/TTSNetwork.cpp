#include "TTSNetwork.h"

#include "account/KeychainService.h"
#include "platform/Clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QCoro/QCoroNetworkReply>

namespace TTSNetwork {

namespace {
struct DeleteLater {
    void operator()(QObject *o) const
    {
        if (o)
            o->deleteLater();
    }
};
} // namespace

QCoro::Task<Reply> postJson(QNetworkAccessManager *session, Clock *clock, QUrl url, QString token, QByteArray body,
                            std::chrono::milliseconds limit, qint64 maxReplyBytes, CancelToken::Ptr cancel)
{
    CancelToken::throwIfCancelled(cancel);
    if (!session)
        throw TTSTransportError(QStringLiteral("The network session is not available."));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
    // The bearer token never follows a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(session->post(request, body));
    QNetworkReply *r = reply.get();
    enum class Cut { none, cancelled, timedOut, tooLarge };
    auto cut = std::make_shared<Cut>(Cut::none);
    auto abortWith = [cut, r](Cut why) {
        if (*cut != Cut::none)
            return;
        *cut = why;
        r->abort();
    };
    QMetaObject::Connection onCancel;
    if (cancel)
        onCancel = QObject::connect(cancel.get(), &CancelToken::cancelled, r, [abortWith] { abortWith(Cut::cancelled); });
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [abortWith, maxReplyBytes](qint64 received, qint64 total) {
        if (received > maxReplyBytes || total > maxReplyBytes)
            abortWith(Cut::tooLarge);
    });
    const Clock::TimerId deadline = clock->schedule(limit, r, [abortWith] { abortWith(Cut::timedOut); });
    if (!r->isFinished())
        co_await r;
    clock->cancel(deadline);
    QObject::disconnect(onCancel);

    switch (*cut) {
    case Cut::cancelled: throw CancelledError();
    case Cut::timedOut: throw TTSTransportError(QStringLiteral("The request timed out."));
    case Cut::tooLarge: throw TTSTransportError(QStringLiteral("The reply is too large."));
    case Cut::none: break;
    }
    const QNetworkReply::NetworkError error = r->error();
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool networkLayer = error > QNetworkReply::NoError && error <= QNetworkReply::UnknownNetworkError;
    if (!status.isValid() || networkLayer)
        throw TTSTransportError(r->errorString());
    Reply out;
    out.status = status.toInt();
    if (r->isOpen())
        out.body = r->readAll();
    // A body shorter than its announced length is a lost connection, not an answer.
    const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && out.body.size() < length.toLongLong())
        throw TTSTransportError(QStringLiteral("The network connection was lost."));
    co_return out;
}

TokenRead readAccessToken(KeychainServiceProtocol *keychainService, QString *token)
{
    if (!keychainService)
        return TokenRead::unavailable;
    try {
        const std::optional<QString> value =
            keychainService->retrieve(QString::fromLatin1(KeychainService::accessTokenAccount));
        if (!value)
            return TokenRead::missing;
        *token = *value;
        return TokenRead::found;
    } catch (const KeychainError &e) {
        return e.errorCase() == KeychainError::retrieveFailed ? TokenRead::unavailable : TokenRead::missing;
    } catch (const std::exception &) {
        return TokenRead::unavailable;
    }
}

} // namespace TTSNetwork
