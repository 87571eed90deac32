#pragma once

#include "account/TokenRefresher.h"

// Hands out fixed answers: a token, or none when nobody is signed in / the session cannot be renewed.
class FakeTokenRefresher : public TokenRefresher {
public:
    std::optional<QString> currentToken;
    std::optional<QString> nextToken;
    int calls = 0;
    int borrows = 0;

    QCoro::Task<std::optional<QString>> accessToken() override
    {
        ++borrows;
        co_return std::optional<QString>(currentToken);
    }
    QCoro::Task<std::optional<QString>> refreshToken() override
    {
        ++calls;
        co_return std::optional<QString>(nextToken);
    }
};
