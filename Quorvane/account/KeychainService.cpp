/*
 * Keeps texts as UTF-8 in the platform's secure store, under a service name and an account, and
 * turns the store's failure statuses into KeychainError. A missing entry is no failure: reading
 * gives none and deleting returns quietly. The token methods call save and deleteItem with fixed
 * account names and let their errors through, while clearAuthData catches them and answers with a
 * bool.
 */
#include "KeychainService.h"

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SecureStore.h"

QString KeychainError::errorDescription() const
{
    switch (m_case) {
    case saveFailed:
        return QStringLiteral("Failed to save to Keychain (error %1)").arg(m_status);
    case retrieveFailed:
        return QStringLiteral("Failed to retrieve from Keychain (error %1)").arg(m_status);
    case deleteFailed:
        return QStringLiteral("Failed to delete from Keychain (error %1)").arg(m_status);
    case dataConversionFailed:
        return QStringLiteral("Failed to convert API key data");
    case unexpectedData:
        return QStringLiteral("Unexpected data format in Keychain");
    }
    // Reached only if m_case holds none of the listed values; the switch has no default.
    return {};
}

KeychainService::KeychainService(SecureStore *store, QString service, QString account)
    : m_store(store), m_service(std::move(service)), m_account(std::move(account))
{
}

KeychainService &KeychainService::shared()
{
    // Built on the first call with the secure store the platform has at that moment, and reused
    // afterwards, so the platform must be set up before anyone calls this.
    static KeychainService instance(Platform::current().secureStore);
    return instance;
}

void KeychainService::save(const QString &text, const QString &account)
{
    // The account comes from the parameter, not from m_account. On failure the log gets the
    // account and the status, but not the text being saved.
    const SecureStore::Status status = m_store->write(m_service, account, text.toUtf8());
    if (status != SecureStore::Success) {
        qCCritical(lcKeychain, "Failed to save item for account %s: %d", logText(account).constData(), int(status));
        throw KeychainError(KeychainError::saveFailed, status);
    }
}

std::optional<QString> KeychainService::retrieve(const QString &account)
{
    const SecureStore::ReadResult r = m_store->read(m_service, account);
    // Tested before the general failure so that callers can tell "nothing stored" (none) from
    // "could not read" (an exception). A stored empty value is a third case and comes back as an
    // empty string.
    if (r.status == SecureStore::ItemNotFound)
        return std::nullopt;
    if (r.status != SecureStore::Success) {
        qCCritical(lcKeychain, "Failed to retrieve item for account %s: %d", logText(account).constData(),
                   int(r.status));
        throw KeychainError(KeychainError::retrieveFailed, r.status);
    }
    // fromUtf8 would quietly put replacement characters in place of bad bytes, handing back a text
    // that differs from the stored one.
    if (!r.value.isValidUtf8())
        throw KeychainError(KeychainError::dataConversionFailed);
    return QString::fromUtf8(r.value);
}

void KeychainService::deleteItem(const QString &account)
{
    const SecureStore::Status status = m_store->remove(m_service, account);
    if (status == SecureStore::Success || status == SecureStore::ItemNotFound)
        return;
    qCCritical(lcKeychain, "Failed to delete item for account %s: %d", logText(account).constData(), int(status));
    throw KeychainError(KeychainError::deleteFailed, status);
}

void KeychainService::saveAccessToken(const QString &token)
{
    save(token, QString::fromLatin1(accessTokenAccount));
    // Reached only when save did not throw, so the line is never logged for a failed write.
    qCInfo(lcKeychain, "Access token saved successfully");
}

void KeychainService::saveRefreshToken(const QString &token)
{
    save(token, QString::fromLatin1(refreshTokenAccount));
    qCInfo(lcKeychain, "Refresh token saved successfully");
}

void KeychainService::deleteAccessToken()
{
    deleteItem(QString::fromLatin1(accessTokenAccount));
    qCInfo(lcKeychain, "Access token deleted successfully");
}

void KeychainService::deleteRefreshToken()
{
    deleteItem(QString::fromLatin1(refreshTokenAccount));
    qCInfo(lcKeychain, "Refresh token deleted successfully");
}

bool KeychainService::clearAuthData()
{
    // Each deletion has its own try block, so a failure on the access token does not keep the
    // refresh token from being deleted. In that case the result is still false, though one of the
    // two is gone.
    bool cleared = true;
    try {
        deleteAccessToken();
    } catch (const KeychainError &) {
        cleared = false;
    }
    try {
        deleteRefreshToken();
    } catch (const KeychainError &) {
        cleared = false;
    }
    // A token left behind must not be reported as cleared.
    if (cleared)
        qCInfo(lcKeychain, "All auth data cleared");
    else
        qCCritical(lcKeychain, "Auth data could not be fully cleared");
    return cleared;
}
