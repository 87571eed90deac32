#pragma once

#include "User.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// A signed-in session as the auth API issues it.
struct Session {
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0; // seconds since the epoch; 0 when unknown
    User user;

    // From an auth API reply holding access_token, refresh_token and user; none when one is missing.
    // nowSecs dates a reply that gives only expires_in.
    static std::optional<Session> fromReply(const QJsonObject &reply, qint64 nowSecs);
    // Whether the access token runs out within marginSecs of nowSecs (unknown expiry: no).
    bool expiresWithin(qint64 nowSecs, qint64 marginSecs) const { return expiresAt > 0 && expiresAt - marginSecs <= nowSecs; }
};

// The "exp" claim of a JSON Web Token, read without checking its signature (only to plan a
// refresh: the server decides whether the token is good). 0 when there is none.
qint64 jwtExpiry(const QString &token);
// The "iss" claim (who issued the token) read the same way; empty when there is none.
QString jwtIssuer(const QString &token);
