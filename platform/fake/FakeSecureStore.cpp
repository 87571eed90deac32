/*
 * Each operation logs its call first, then returns a forced status if one is set, and only
 * otherwise touches the item map. A forced write or remove, even one forced to Success, therefore
 * leaves the stored items unchanged.
 */
#include "FakeSecureStore.h"

SecureStore::ReadResult FakeSecureStore::read(const QString &service, const QString &account)
{
    calls << QStringLiteral("read:") + account;
    if (forcedReadStatus)
        return {*forcedReadStatus, {}};
    const auto it = items.constFind(key(service, account));
    if (it == items.constEnd())
        return {ItemNotFound, {}};
    return {Success, *it};
}

SecureStore::Status FakeSecureStore::write(const QString &service, const QString &account, const QByteArray &value)
{
    calls << QStringLiteral("write:") + account;
    if (forcedWriteStatus)
        return *forcedWriteStatus;
    items.insert(key(service, account), value);
    return Success;
}

SecureStore::Status FakeSecureStore::remove(const QString &service, const QString &account)
{
    calls << QStringLiteral("remove:") + account;
    if (forcedRemoveStatus)
        return *forcedRemoveStatus;
    // Removing an absent item reports ItemNotFound.
    return items.remove(key(service, account)) ? Success : ItemNotFound;
}
