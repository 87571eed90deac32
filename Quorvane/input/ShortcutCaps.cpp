/*
 * Splits a shortcut into key caps, through the hot-key service when there is one.
 */
#include "ShortcutCaps.h"

#include "HotkeyService.h"

QStringList shortcutKeyCaps(const HotkeyService *service, const KeyboardShortcut &shortcut)
{
    if (service)
        return service->labelParts(shortcut);
    QStringList caps;
    const QString display = shortcut.displayString();
    const QString key = KeyboardShortcut::keyName(shortcut.keyCode).value_or(QString());
    // Each modifier symbol is one QChar, and the key name comes last: ⌃⌘A gives ⌃, ⌘, A.
    for (QChar c : display.left(display.size() - key.size()))
        caps << QString(c);
    if (!key.isEmpty())
        caps << key;
    return caps;
}
