#include "HotkeyError.h"

QString HotkeyError::errorDescription() const
{
    switch (m_case) {
    case registrationFailed:
        return QStringLiteral("Failed to register global hotkey (error %1). It may be in use by another application.")
            .arg(m_status);
    case handlerInstallFailed:
        return QStringLiteral("Failed to install hotkey handler (error %1).").arg(m_status);
    }
    return {};
}
