#pragma once

#include "TokenStoreError.h"

#include <QString>
#include <optional>

class SecureStore;

// The interface every token reader is handed (the field is named tokenStore).
class TokenStoreProtocol {
public:
    virtual ~TokenStoreProtocol() = default;
    virtual void save(const QString &text, const QString &account) = 0;           // throws TokenStoreError
    virtual std::optional<QString> retrieve(const QString &account) = 0;          // throws TokenStoreError
    virtual void deleteItem(const QString &account) = 0;                          // throws TokenStoreError
};

// Short texts in the secret store, all under one service name. No cache: every call reaches the
// store. A locked or absent secret service fails reads with retrieveFailed, never reads as "no token".
class TokenStore final : public TokenStoreProtocol {
public:
    static constexpr const char *accessTokenAccount = "supabase-access-token";
    static constexpr const char *refreshTokenAccount = "supabase-refresh-token";

    TokenStore(SecureStore *store, QString service = QStringLiteral("rez.uroridezev.adu"),
               QString account = QStringLiteral("gemini-api-key"));
    static TokenStore &shared();

    QString service() const { return m_service; }
    QString account() const { return m_account; }

    void save(const QString &text, const QString &account) override;
    std::optional<QString> retrieve(const QString &account) override;
    void deleteItem(const QString &account) override;

    void saveAccessToken(const QString &token);
    void saveRefreshToken(const QString &token);
    void deleteAccessToken();
    void deleteRefreshToken();
    std::optional<QString> accessToken() { return retrieve(QString::fromLatin1(accessTokenAccount)); }
    std::optional<QString> refreshToken() { return retrieve(QString::fromLatin1(refreshTokenAccount)); }
    // Never throws. Returns whether both items are gone.
    bool clearAuthData();

private:
    SecureStore *m_store;
    QString m_service;
    QString m_account;
};
