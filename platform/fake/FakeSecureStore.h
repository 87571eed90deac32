#pragma once

#include "platform/SecureStore.h"

#include <QHash>
#include <QStringList>
#include <optional>

// Secrets in memory. Each operation kind can be forced to answer a given status.
class FakeSecureStore : public SecureStore {
public:
    ReadResult read(const QString &service, const QString &account) override;
    Status write(const QString &service, const QString &account, const QByteArray &value) override;
    Status remove(const QString &service, const QString &account) override;

    std::optional<Status> forcedReadStatus;
    std::optional<Status> forcedWriteStatus;
    std::optional<Status> forcedRemoveStatus;

    QHash<QString, QByteArray> items; // key: service + '/' + account
    QStringList calls;                // "read:acc", "write:acc", "remove:acc"

    static QString key(const QString &service, const QString &account) { return service + u'/' + account; }
};
