#pragma once

#include <QtGlobal>
#include <optional>

// Stored key codes are positions (the original platform's virtual key codes). They map by
// position to Linux input codes, and X key codes are the input code + 8 on every evdev keymap,
// so a shortcut stays on the same physical key whatever the layout.
namespace StoredKeyCodes {
// The Linux input code (KEY_*) at that position, or 0 when there is none.
int evdevCode(quint32 keyCode);
// The X key code, or 0 when there is none (never grab 0: it means every key).
quint8 xKeycode(quint32 keyCode);
// The stored key code at the position of an X key code, or none.
std::optional<quint32> storedKeyCode(quint32 xKeycode);
} // namespace StoredKeyCodes
