/*
 * Tells which keyring step failed, with the secret store's status where the thrower passes one and
 * 0 otherwise, as for undecodable text.
 */
#pragma once

#include "platform/LocalizedError.h"

class TokenStoreError : public LocalizedError {
public:
    enum Case { saveFailed, retrieveFailed, deleteFailed, dataConversionFailed, unexpectedData };

    explicit TokenStoreError(Case c, qint32 status = 0) : m_case(c), m_status(status) {}
    Case errorCase() const { return m_case; }
    qint32 status() const { return m_status; }
    QString errorDescription() const override;

private:
    Case m_case;
    qint32 m_status;
};
