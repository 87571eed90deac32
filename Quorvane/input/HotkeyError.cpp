/*
 * Words a hot-key failure for the user by its kind; a refused registration names the slot of ours
 * that holds the combination, when there is one.
 */
#include "HotkeyError.h"

#include "ShortcutsContentModel.h"

QString HotkeyError::errorDescription() const
{
    switch (m_case) {
    case registrationFailed:
        // Our own holder is known: naming another application would send the user looking elsewhere.
        if (m_heldBy) {
            const QString title = ShortcutsContentModel::cardTitle(*m_heldBy);
            return QStringLiteral("This shortcut is already used by %1.")
                .arg(title.isEmpty() ? QStringLiteral("a custom prompt") : title);
        }
        return QStringLiteral("Failed to register global hotkey (error %1). It may be in use by another application.")
            .arg(m_status);
    case handlerInstallFailed:
        return QStringLiteral("Failed to install hotkey handler (error %1).").arg(m_status);
    }
    // Both enum values return above; only a value outside the enum ends here.
    return {};
}
