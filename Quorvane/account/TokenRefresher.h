#pragma once

#include <QString>
#include <QCoro/QCoroTask>
#include <optional>

// Renews the account's session and hands back the access token then stored, or none when the user
// cannot be signed back in. Never throws. The AI client's refresh handler calls it on a 401.
class TokenRefresher {
public:
    virtual ~TokenRefresher() = default;
    virtual QCoro::Task<std::optional<QString>> refreshToken() = 0;
};
