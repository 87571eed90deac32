/*
 * Adapts a settings model to the interface of the Shortcuts page by forwarding each call. The
 * settings model is borrowed and must outlive this object.
 */
#include "SettingsShortcuts.h"

#include "home/SettingsViewModel.h"

SettingsShortcuts::SettingsShortcuts(SettingsViewModel *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

KeyboardShortcut SettingsShortcuts::shortcut(HotkeyType slot) const
{
    return m_settings->shortcut(slot);
}

bool SettingsShortcuts::updateShortcut(HotkeyType slot, const KeyboardShortcut &shortcut)
{
    m_settings->updateShortcut(slot, shortcut);
    // The settings model returns nothing, but a refused update leaves its shortcut untouched, so
    // comparing afterwards tells the outcome. Asking for the combination already set therefore
    // counts as success.
    return m_settings->shortcut(slot) == shortcut;
}

bool SettingsShortcuts::resetShortcutsToDefaults()
{
    return m_settings->resetShortcutsToDefaults();
}

QString SettingsShortcuts::alertMessage() const
{
    return m_settings->alertMessage();
}
