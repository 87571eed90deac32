#pragma once

#include "HotkeyType.h"
#include "platform/LocalizedError.h"

#include <optional>

// Errors of the global hot keys; the status is printed as a signed decimal number.
class HotkeyError : public LocalizedError {
public:
    enum Case { registrationFailed, handlerInstallFailed };

    HotkeyError(Case c, qint32 status, std::optional<HotkeyType> heldBy = std::nullopt)
        : m_case(c), m_status(status), m_heldBy(heldBy)
    {
    }
    Case errorCase() const { return m_case; }
    qint32 status() const { return m_status; }
    // The slot of ours that already has the combination, when that was the refusal.
    std::optional<HotkeyType> heldBy() const { return m_heldBy; }
    QString errorDescription() const override;
    bool operator==(const HotkeyError &o) const { return m_case == o.m_case && m_status == o.m_status; }

private:
    Case m_case;
    qint32 m_status;
    std::optional<HotkeyType> m_heldBy;
};
