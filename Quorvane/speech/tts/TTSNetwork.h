#pragma once

#include "platform/CancelToken.h"
#include "platform/LocalizedError.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

class Clock;
class KeychainServiceProtocol;
class QNetworkAccessManager;

// A request that failed in transport (no connection, time-out, reply too large, lost connection).
class TTSTransportError : public LocalizedError {
public:
    explicit TTSTransportError(QString description) : m_description(std::move(description)) {}
    QString errorDescription() const override { return m_description; }

private:
    QString m_description;
};

namespace TTSNetwork {

struct Reply {
    int status = 0;
    QByteArray body;
};

// POSTs a JSON body with a bearer token. The whole request, from sending to the last byte, must end
// within limit; a reply larger than maxReplyBytes is cut off. Throws CancelledError when cancel fires
// and TTSTransportError for the other transport failures; an HTTP reply of any status is returned.
QCoro::Task<Reply> postJson(QNetworkAccessManager *session, Clock *clock, QUrl url, QString token, QByteArray body,
                            std::chrono::milliseconds limit, qint64 maxReplyBytes, CancelToken::Ptr cancel);

enum class TokenRead { found, missing, unavailable };
// The access token, or why there is none: a store that cannot be read is not a signed-out user.
TokenRead readAccessToken(KeychainServiceProtocol *keychainService, QString *token);

} // namespace TTSNetwork
