#pragma once

#include "account/TokenRefresher.h"

// Hands out a fixed answer: a token, or none when the session cannot be renewed.
class FakeTokenRefresher : public TokenRefresher {
public:
    std::optional<QString> nextToken;
    int calls = 0;

    QCoro::Task<std::optional<QString>> refreshToken() override
    {
        ++calls;
        co_return nextToken;
    }
};
