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
//
// Bound to a backend (the app's store is), the session's two tokens belong to the server that issued
// them: the pair is stored with that backend's address, and a read of either token gives nothing
// unless the pair belongs to the bound backend. A pair stored without an address (by an earlier
// version) belongs to the server its access token names as issuer, if any. A pair of another server
// is kept, unused, until a sign-in here replaces it or a sign-out removes it.
class TokenStore final : public TokenStoreProtocol {
public:
    static constexpr const char *accessTokenAccount = "supabase-access-token";
    static constexpr const char *refreshTokenAccount = "supabase-refresh-token";
    // The address of the backend that issued the stored pair.
    static constexpr const char *sessionBackendAccount = "supabase-session-backend";

    // Whom the stored pair belongs to.
    enum class SessionOwner {
        none,           // no access token stored
        boundBackend,   // the bound backend (or the store is not bound)
        anotherBackend, // another server issued it
        unknown,        // stored without an address, and its token names no issuer
    };

    TokenStore(SecureStore *store, QString service = QStringLiteral("rez.uroridezev.adu"),
               QString account = QStringLiteral("gemini-api-key"));
    static TokenStore &shared();

    QString service() const { return m_service; }
    QString account() const { return m_account; }

    // Ties the session's tokens to the backend at backendURL (see above).
    void bindToBackend(const QString &backendURL);
    QString boundBackend() const { return m_backend; }
    // A backend address in the one form stored and compared: scheme and host in lower case, the port
    // always written, no trailing slash, no user, query or fragment. Empty when it is no address.
    static QString backendIdentity(const QString &url);

    // Throws TokenStoreError when the store cannot be read.
    SessionOwner sessionOwner();
    // Writes a new pair of the bound backend (access token first), never leaving the tokens of one
    // server under the address of another, even when cut short; throws TokenStoreError.
    void saveSession(const QString &accessToken, const QString &refreshToken);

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
    std::optional<QString> read(const QString &account);
    bool isSessionToken(const QString &account) const;

    SecureStore *m_store;
    QString m_service;
    QString m_account;
    QString m_backend; // identity of the bound backend; empty: not bound
    std::optional<SessionOwner> m_reportedOwner;
};
