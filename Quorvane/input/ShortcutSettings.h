#pragma once

#include "HotkeyType.h"
#include "KeyboardShortcut.h"

#include <QString>

// What the Shortcuts page needs of the settings model: the eight actions' shortcuts, and the
// update that re-registers the global hot key and stores the shortcut.
class ShortcutSettingsProtocol {
public:
    virtual ~ShortcutSettingsProtocol() = default;
    virtual KeyboardShortcut shortcut(HotkeyType slot) const = 0;
    // False when the hot key could not be registered; the shortcut then stays as it was and
    // alertMessage() says so.
    virtual bool updateShortcut(HotkeyType slot, const KeyboardShortcut &shortcut) = 0;
    // False when any action kept its old shortcut; alertMessage() then says why.
    virtual bool resetShortcutsToDefaults() = 0;
    virtual QString alertMessage() const = 0;
};
