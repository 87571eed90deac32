/*
 * Keeps short texts in the secret store and, once bound to a backend, gives out the two session
 * tokens only when the stored pair belongs to that backend. Outside reads pass through retrieve(),
 * which asks sessionOwner() before it hands out a token; sessionOwner() itself uses the unchecked
 * read(), since going through retrieve() would recurse. saveSession() replaces a pair in an order
 * that stays correct when a step throws. Failed store calls become TokenStoreError with the
 * store's status, while clearAuthData() turns them into its return value.
 */
#include "TokenStore.h"

#include "platform/Log.h"
#include "platform/SecureStore.h"
#include "Session.h"

#include <QUrl>

QString TokenStoreError::errorDescription() const
{
    switch (m_case) {
    case saveFailed:
        return QStringLiteral("Failed to save to the keyring (error %1)").arg(m_status);
    case retrieveFailed:
        return QStringLiteral("Failed to retrieve from the keyring (error %1)").arg(m_status);
    case deleteFailed:
        return QStringLiteral("Failed to delete from the keyring (error %1)").arg(m_status);
    case dataConversionFailed:
        return QStringLiteral("Failed to read the keyring's data as text");
    case unexpectedData:
        return QStringLiteral("Unexpected data format in the keyring");
    }
    return {};
}

TokenStore::TokenStore(SecureStore *store, QString service, QString account)
    : m_store(store), m_service(std::move(service)), m_account(std::move(account))
{
}

void TokenStore::bindToBackend(const QString &backendURL)
{
    // backendIdentity() returns either an empty text or an http(s) address, so the "-" below can
    // equal no stored address. It is not empty either, so the store still counts as bound and the
    // ownership check stays on.
    m_backend = backendIdentity(backendURL);
    if (m_backend.isEmpty())
        m_backend = QStringLiteral("-"); // no address: no stored pair is its own
    // The verdict depends on the binding, so a refusal under the new one is logged again.
    m_reportedOwner.reset();
}

// Two spellings of one address must give the same text, because ownership is decided by comparing
// strings. A https address without a port and one with port 443 come out equal, and a path of
// "/base//" becomes "/base". Schemes other than http and https give an empty text.
QString TokenStore::backendIdentity(const QString &url)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    QString path = u.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QUrl out;
    out.setScheme(scheme);
    out.setHost(u.host().toLower());
    out.setPort(u.port(scheme == QLatin1String("https") ? 443 : 80));
    out.setPath(path);
    return out.toString(QUrl::FullyEncoded);
}

// False for both tokens while the store is unbound, so retrieve() then skips the ownership check.
// Texts under other accounts are not checked at all.
bool TokenStore::isSessionToken(const QString &account) const
{
    return !m_backend.isEmpty()
           && (account == QLatin1String(accessTokenAccount) || account == QLatin1String(refreshTokenAccount));
}

TokenStore::SessionOwner TokenStore::sessionOwner()
{
    if (m_backend.isEmpty())
        return SessionOwner::boundBackend;
    // A matching address settles the question before the access token is looked at, so
    // boundBackend does not promise that a token is stored.
    const std::optional<QString> address = read(QString::fromLatin1(sessionBackendAccount));
    if (address && backendIdentity(*address) == m_backend)
        return SessionOwner::boundBackend;
    const std::optional<QString> access = read(QString::fromLatin1(accessTokenAccount));
    if (!access)
        return SessionOwner::none;
    // An address that is present but different is final; the token's issuer is consulted only for
    // pairs without an address.
    if (address)
        return SessionOwner::anotherBackend;
    // Stored before pairs carried their address: the issuer the token itself names (the auth API
    // under <backend>/auth/v1). It is our own stored token, not something a server sent just now.
    QString issuer = jwtIssuer(*access);
    if (issuer.isEmpty())
        return SessionOwner::unknown;
    while (issuer.endsWith(QLatin1Char('/')))
        issuer.chop(1);
    // The suffix is 8 characters long: an issuer path of "/base/auth/v1" leaves "/base", which can
    // be compared with the bound address.
    if (issuer.endsWith(QLatin1String("/auth/v1")))
        issuer.chop(8);
    // An issuer that is no http(s) address has an empty identity. That never equals m_backend,
    // which is not empty here, so the pair counts as another server's.
    return backendIdentity(issuer) == m_backend ? SessionOwner::boundBackend : SessionOwner::anotherBackend;
}

void TokenStore::saveSession(const QString &accessToken, const QString &refreshToken)
{
    const QString addressAccount = QString::fromLatin1(sessionBackendAccount);
    bool readdress = false;
    if (!m_backend.isEmpty()) {
        // A missing address is treated like a foreign one, so the refresh token of a pair without
        // an address is removed too. On a first sign-in there is nothing to delete, which
        // deleteItem() accepts.
        const std::optional<QString> address = read(addressAccount);
        readdress = !address || backendIdentity(*address) != m_backend;
        if (readdress) {
            // Until the new pair is whole, no token of another server may stand beside it: the old
            // address goes first, then the old refresh token (the access token is replaced next).
            deleteItem(addressAccount);
            deleteItem(QString::fromLatin1(refreshTokenAccount));
        }
    }
    saveAccessToken(accessToken);
    saveRefreshToken(refreshToken);
    // The address goes last, as the mark that the pair is whole. If saving the refresh token
    // throws, no address is stored: the next read judges the access token by its issuer, and the
    // next saveSession() goes through the full replacement again.
    if (readdress)
        save(m_backend, addressAccount);
}

void TokenStore::save(const QString &text, const QString &account)
{
    const SecureStore::Status status = m_store->write(m_service, account, text.toUtf8());
    if (status != SecureStore::Success) {
        qCCritical(lcTokenStore, "Failed to save item for account %s: %d", logText(account).constData(), int(status));
        throw TokenStoreError(TokenStoreError::saveFailed, status);
    }
}

std::optional<QString> TokenStore::retrieve(const QString &account)
{
    if (isSessionToken(account)) {
        const SessionOwner owner = sessionOwner();
        if (owner == SessionOwner::anotherBackend || owner == SessionOwner::unknown) {
            // Every reader comes through here: none sends a token to a server that did not issue it.
            if (m_reportedOwner != owner) {
                // The last refusal is remembered so that repeated reads log it once, and again
                // only when the verdict changes.
                m_reportedOwner = owner;
                if (owner == SessionOwner::anotherBackend)
                    qCWarning(lcTokenStore, "Stored session not used: it was issued by another server than %s",
                              Log::publicText(m_backend).constData());
                else
                    qCWarning(lcTokenStore, "Stored session not used: it does not say which server issued it");
            }
            // Callers see the same answer as for a missing token; sessionOwner() tells the cases
            // apart.
            return std::nullopt;
        }
        m_reportedOwner.reset();
    }
    return read(account);
}

// Reads without the ownership check. Only a missing item gives none; other failures throw, so a
// locked keyring is not mistaken for a signed-out user.
std::optional<QString> TokenStore::read(const QString &account)
{
    const SecureStore::ReadResult r = m_store->read(m_service, account);
    if (r.status == SecureStore::ItemNotFound)
        return std::nullopt;
    if (r.status != SecureStore::Success) {
        qCCritical(lcTokenStore, "Failed to retrieve item for account %s: %d", logText(account).constData(),
                   int(r.status));
        throw TokenStoreError(TokenStoreError::retrieveFailed, r.status);
    }
    // Decoding bad bytes would put replacement characters into the text and yield a different
    // token, so such data is refused.
    if (!r.value.isValidUtf8())
        throw TokenStoreError(TokenStoreError::dataConversionFailed);
    return QString::fromUtf8(r.value);
}

void TokenStore::deleteItem(const QString &account)
{
    const SecureStore::Status status = m_store->remove(m_service, account);
    // An item that is already gone counts as deleted, so a sign-out can be repeated after a
    // partial failure.
    if (status == SecureStore::Success || status == SecureStore::ItemNotFound)
        return;
    qCCritical(lcTokenStore, "Failed to delete item for account %s: %d", logText(account).constData(), int(status));
    throw TokenStoreError(TokenStoreError::deleteFailed, status);
}

void TokenStore::saveAccessToken(const QString &token)
{
    save(token, QString::fromLatin1(accessTokenAccount));
    qCInfo(lcTokenStore, "Access token saved successfully");
}

void TokenStore::saveRefreshToken(const QString &token)
{
    save(token, QString::fromLatin1(refreshTokenAccount));
    qCInfo(lcTokenStore, "Refresh token saved successfully");
}

void TokenStore::deleteAccessToken()
{
    deleteItem(QString::fromLatin1(accessTokenAccount));
    qCInfo(lcTokenStore, "Access token deleted successfully");
}

void TokenStore::deleteRefreshToken()
{
    deleteItem(QString::fromLatin1(refreshTokenAccount));
    qCInfo(lcTokenStore, "Refresh token deleted successfully");
}

bool TokenStore::clearAuthData()
{
    bool cleared = true;
    // Each deletion has its own try block, so a failure on the access token does not keep the
    // refresh token from being removed.
    try {
        deleteAccessToken();
    } catch (const TokenStoreError &) {
        cleared = false;
    }
    try {
        deleteRefreshToken();
    } catch (const TokenStoreError &) {
        cleared = false;
    }
    if (!m_backend.isEmpty()) {
        try {
            deleteItem(QString::fromLatin1(sessionBackendAccount));
        } catch (const TokenStoreError &) {
            // Harmless: an address without tokens signs nobody in.
        }
    }
    // A token left behind must not be reported as cleared.
    if (cleared)
        qCInfo(lcTokenStore, "All auth data cleared");
    else
        qCCritical(lcTokenStore, "Auth data could not be fully cleared");
    return cleared;
}
