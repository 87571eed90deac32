#pragma once

#include "input/ShortcutSettings.h"

#include <QObject>

class SettingsViewModel;

// The Shortcuts page's view of a settings model: an update that leaves the shortcut as it was
// was refused, and the settings model's alert says why.
class SettingsShortcuts : public QObject, public ShortcutSettingsProtocol {
    Q_OBJECT
public:
    explicit SettingsShortcuts(SettingsViewModel *settings, QObject *parent = nullptr);
    KeyboardShortcut shortcut(HotkeyType slot) const override;
    bool updateShortcut(HotkeyType slot, const KeyboardShortcut &shortcut) override;
    bool resetShortcutsToDefaults() override;
    QString alertMessage() const override;

private:
    SettingsViewModel *m_settings;
};
