#pragma once

#include <QtGlobal>
#include <optional>

// Stored key codes are positions (the Carbon virtual key codes of an Apple keyboard). They map by
// position to Linux input codes, and X key codes are the input code + 8 on every evdev keymap,
// so a shortcut stays on the same physical key whatever the layout.
namespace CarbonKeyMap {
// The Linux input code (KEY_*) at that position, or 0 when there is none.
int evdevCode(quint32 carbonKeyCode);
// The X key code, or 0 when there is none (never grab 0: it means every key).
quint8 xKeycode(quint32 carbonKeyCode);
// The stored key code at the position of an X key code, or none.
std::optional<quint32> carbonKeyCode(quint32 xKeycode);
} // namespace CarbonKeyMap
