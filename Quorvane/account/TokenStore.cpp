#include "TokenStore.h"

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SecureStore.h"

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

TokenStore &TokenStore::shared()
{
    static TokenStore instance(Platform::current().secureStore);
    return instance;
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
    const SecureStore::ReadResult r = m_store->read(m_service, account);
    if (r.status == SecureStore::ItemNotFound)
        return std::nullopt;
    if (r.status != SecureStore::Success) {
        qCCritical(lcTokenStore, "Failed to retrieve item for account %s: %d", logText(account).constData(),
                   int(r.status));
        throw TokenStoreError(TokenStoreError::retrieveFailed, r.status);
    }
    if (!r.value.isValidUtf8())
        throw TokenStoreError(TokenStoreError::dataConversionFailed);
    return QString::fromUtf8(r.value);
}

void TokenStore::deleteItem(const QString &account)
{
    const SecureStore::Status status = m_store->remove(m_service, account);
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
    // A token left behind must not be reported as cleared.
    if (cleared)
        qCInfo(lcTokenStore, "All auth data cleared");
    else
        qCCritical(lcTokenStore, "Auth data could not be fully cleared");
    return cleared;
}
