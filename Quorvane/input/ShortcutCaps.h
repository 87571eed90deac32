#pragma once

#include "KeyboardShortcut.h"

#include <QStringList>

class HotkeyService;

// The key caps of a shortcut as the desktop names its keys ("Super", "Ctrl", "G"); without a
// hot-key service, the stored symbols and key name.
QStringList shortcutKeyCaps(const HotkeyService *service, const KeyboardShortcut &shortcut);
