#pragma once

#include "platform/LocalizedError.h"

// Errors of the global hot keys; the status is printed as a signed decimal number.
class HotkeyError : public LocalizedError {
public:
    enum Case { registrationFailed, handlerInstallFailed };

    HotkeyError(Case c, qint32 status) : m_case(c), m_status(status) {}
    Case errorCase() const { return m_case; }
    qint32 status() const { return m_status; }
    QString errorDescription() const override;
    bool operator==(const HotkeyError &o) const { return m_case == o.m_case && m_status == o.m_status; }

private:
    Case m_case;
    qint32 m_status;
};
