#pragma once

#include "account/TokenStore.h"
#include "platform/SecureStore.h"

// Answers every read with `token`, or refuses it as a locked or absent secret store; writes are dropped.
class FakeTokenStore : public TokenStoreProtocol {
public:
    std::optional<QString> token;
    bool unavailable = false;
    int reads = 0;
    QString lastAccount;

    void save(const QString &, const QString &) override {}
    std::optional<QString> retrieve(const QString &account) override
    {
        ++reads;
        lastAccount = account;
        if (unavailable)
            throw TokenStoreError(TokenStoreError::retrieveFailed, SecureStore::Unavailable);
        return token;
    }
    void deleteItem(const QString &) override {}
};
