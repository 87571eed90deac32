#pragma once

#include <QString>
#include <QCoro/QCoroTask>
#include <optional>

// The session owner as the request clients see it: they borrow its access token and ask it to
// renew the session when a server refuses that token.
class TokenRefresher {
public:
    virtual ~TokenRefresher() = default;
    // The access token to send now (renewed first when it is about to run out), or none when
    // nobody is signed in. Throws AuthError (keyringUnavailable, networkError) when that cannot be
    // known now.
    virtual QCoro::Task<std::optional<QString>> accessToken() = 0;
    // Renews the session (a refresh grant) and hands back the new access token, or none when the
    // user cannot be signed back in. Never throws. Called after a 401.
    virtual QCoro::Task<std::optional<QString>> refreshToken() = 0;
};
