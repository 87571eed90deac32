#pragma once

#include <QtGlobal>
#include <array>
#include <optional>

// The 18 hot-key slots. The raw value is the slot's hot-key id.
enum class HotkeyType : quint32 {
    textImprovement = 1,
    translation = 2,
    textEnhancement = 3,
    askAI = 4,
    textToSpeech = 5,
    extractTodos = 6,
    speechToText = 7,
    screenshotAI = 8,
    customShortcut1 = 101,
    customShortcut2 = 102,
    customShortcut3 = 103,
    customShortcut4 = 104,
    customShortcut5 = 105,
    customShortcut6 = 106,
    customShortcut7 = 107,
    customShortcut8 = 108,
    customShortcut9 = 109,
    customShortcut10 = 110,
};

namespace Hotkey {
// Shared by every slot's hot-key id: the four-character code "QVHK", first character in the top byte.
inline constexpr quint32 signature = (quint32('Q') << 24) | (quint32('V') << 16) | (quint32('H') << 8) | quint32('K');

// Every slot, in case order.
const std::array<HotkeyType, 18> &allTypes();
// The eight built-in slots, in case order.
const std::array<HotkeyType, 8> &builtInTypes();

inline constexpr quint32 rawValue(HotkeyType t) { return quint32(t); }
// Exactly the 18 ids above; anything else is none.
std::optional<HotkeyType> fromRawValue(quint32 raw);
// The case name, as logs print it ("textImprovement", "customShortcut3").
const char *name(HotkeyType t);
// customShortcut1 + index, for index 0..9.
HotkeyType customSlot(int index);
} // namespace Hotkey
