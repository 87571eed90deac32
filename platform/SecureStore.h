#pragma once

#include <QByteArray>
#include <QString>

// The secret store (Secret Service on Linux). Synchronous and bounded: an implementation never
// runs a nested event loop and gives up after a short wait. Status values follow the
// codes the token store reports to its callers.
class SecureStore {
public:
    enum Status : qint32 {
        Success = 0,
        ItemNotFound = -25300,
        Unavailable = -25291, // no secret service, or the collection is locked
        Failed = -25293,      // the service answered with an error
    };

    struct ReadResult {
        Status status = Unavailable;
        QByteArray value; // set when status == Success
    };

    virtual ~SecureStore() = default;
    virtual ReadResult read(const QString &service, const QString &account) = 0;
    // Creates or replaces the item.
    virtual Status write(const QString &service, const QString &account, const QByteArray &value) = 0;
    // A missing item gives ItemNotFound.
    virtual Status remove(const QString &service, const QString &account) = 0;
};
