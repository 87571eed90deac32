/*
 * Answers lookups about the hot-key slots: fixed lists of them, a raw number turned back into a
 * slot, and a slot turned into its name. Nothing here changes after it is built. The lists, the
 * accepted ranges and the name switch each spell out the enum again, so a new slot has to be added
 * to each by hand.
 */
#include "HotkeyType.h"

namespace Hotkey {

const std::array<HotkeyType, 18> &allTypes()
{
    // Built on the first call and kept until exit, so the returned reference stays valid. An entry
    // too few still compiles and leaves a slot of value 0 at the end.
    static const std::array<HotkeyType, 18> all = {
        HotkeyType::textImprovement, HotkeyType::translation,     HotkeyType::textEnhancement,
        HotkeyType::askAI,           HotkeyType::textToSpeech,    HotkeyType::extractTodos,
        HotkeyType::speechToText,    HotkeyType::screenshotAI,    HotkeyType::customShortcut1,
        HotkeyType::customShortcut2, HotkeyType::customShortcut3, HotkeyType::customShortcut4,
        HotkeyType::customShortcut5, HotkeyType::customShortcut6, HotkeyType::customShortcut7,
        HotkeyType::customShortcut8, HotkeyType::customShortcut9, HotkeyType::customShortcut10,
    };
    return all;
}

const std::array<HotkeyType, 8> &builtInTypes()
{
    static const std::array<HotkeyType, 8> builtIn = {
        HotkeyType::textImprovement, HotkeyType::translation,  HotkeyType::textEnhancement, HotkeyType::askAI,
        HotkeyType::textToSpeech,    HotkeyType::extractTodos, HotkeyType::speechToText,    HotkeyType::screenshotAI,
    };
    return builtIn;
}

std::optional<HotkeyType> fromRawValue(quint32 raw)
{
    // The cast below would take any number, so the gap is shut out here: 8 and 101 pass, while 0,
    // 9 and 111 give none.
    if ((raw >= 1 && raw <= 8) || (raw >= 101 && raw <= 110))
        return HotkeyType(raw);
    return std::nullopt;
}

const char *name(HotkeyType t)
{
    switch (t) {
    case HotkeyType::textImprovement: return "textImprovement";
    case HotkeyType::translation: return "translation";
    case HotkeyType::textEnhancement: return "textEnhancement";
    case HotkeyType::askAI: return "askAI";
    case HotkeyType::textToSpeech: return "textToSpeech";
    case HotkeyType::extractTodos: return "extractTodos";
    case HotkeyType::speechToText: return "speechToText";
    case HotkeyType::screenshotAI: return "screenshotAI";
    case HotkeyType::customShortcut1: return "customShortcut1";
    case HotkeyType::customShortcut2: return "customShortcut2";
    case HotkeyType::customShortcut3: return "customShortcut3";
    case HotkeyType::customShortcut4: return "customShortcut4";
    case HotkeyType::customShortcut5: return "customShortcut5";
    case HotkeyType::customShortcut6: return "customShortcut6";
    case HotkeyType::customShortcut7: return "customShortcut7";
    case HotkeyType::customShortcut8: return "customShortcut8";
    case HotkeyType::customShortcut9: return "customShortcut9";
    case HotkeyType::customShortcut10: return "customShortcut10";
    }
    return "unknown";
}

HotkeyType customSlot(int index)
{
    Q_ASSERT(index >= 0 && index < 10);
    // Relies on the custom ids being consecutive: index 2 gives 101 + 2 = 103, customShortcut3.
    return HotkeyType(quint32(HotkeyType::customShortcut1) + quint32(index));
}

} // namespace Hotkey
