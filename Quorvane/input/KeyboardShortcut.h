#pragma once

#include "HotkeyType.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

class Preferences;

// One global shortcut: a stored key code and modifier mask (the original platform's). Key codes are
// positions on the keyboard (0 is the key where A sits on a US layout), whatever the layout.
// On Linux the platform layer maps command to Ctrl, control to Super, option to Alt.
struct KeyboardShortcut {
    Q_GADGET
    Q_PROPERTY(quint32 keyCode MEMBER keyCode)
    Q_PROPERTY(quint32 modifiers MEMBER modifiers)
    Q_PROPERTY(QString displayString READ displayString)
public:
    static constexpr quint32 cmdKey = 0x100;
    static constexpr quint32 shiftKey = 0x200;
    static constexpr quint32 optionKey = 0x800;
    static constexpr quint32 controlKey = 0x1000;

    quint32 keyCode = 0;
    quint32 modifiers = 0;

    bool operator==(const KeyboardShortcut &o) const { return keyCode == o.keyCode && modifiers == o.modifiers; }
    bool operator!=(const KeyboardShortcut &o) const { return !(*this == o); }

    // The stored form: {"keyCode": n, "modifiers": n}. Decoding needs both members as unsigned
    // 32-bit integers and ignores any other member.
    QByteArray toJson() const;
    static std::optional<KeyboardShortcut> fromJson(const QByteArray &json);

    // Modifier symbols in the order ⌃ ⌥ ⇧ ⌘, then the key's name; no separator.
    QString displayString() const;
    static std::optional<QString> keyName(quint32 keyCode);

    // The eight built-in slots: their user-defaults key and their default shortcut.
    static QString defaultsKey(HotkeyType slot); // empty for the custom slots
    static KeyboardShortcut defaultShortcut(HotkeyType slot);
    // Load gives the slot's default when nothing decodable is stored; nothing is written back.
    // A null defaults store means the installed platform's.
    static KeyboardShortcut load(HotkeyType slot, Preferences *defaults = nullptr);
    static void save(HotkeyType slot, const KeyboardShortcut &shortcut, Preferences *defaults = nullptr);

    static KeyboardShortcut loadCurrentShortcut(Preferences *d = nullptr) { return load(HotkeyType::textImprovement, d); }
    static KeyboardShortcut loadTranslationShortcut(Preferences *d = nullptr) { return load(HotkeyType::translation, d); }
    static KeyboardShortcut loadEnhancementShortcut(Preferences *d = nullptr) { return load(HotkeyType::textEnhancement, d); }
    static KeyboardShortcut loadAskAIShortcut(Preferences *d = nullptr) { return load(HotkeyType::askAI, d); }
    static KeyboardShortcut loadTTSShortcut(Preferences *d = nullptr) { return load(HotkeyType::textToSpeech, d); }
    static KeyboardShortcut loadTodoShortcut(Preferences *d = nullptr) { return load(HotkeyType::extractTodos, d); }
    static KeyboardShortcut loadSTTShortcut(Preferences *d = nullptr) { return load(HotkeyType::speechToText, d); }
    static KeyboardShortcut loadScreenshotAIShortcut(Preferences *d = nullptr) { return load(HotkeyType::screenshotAI, d); }

    static void saveCurrentShortcut(const KeyboardShortcut &s, Preferences *d = nullptr) { save(HotkeyType::textImprovement, s, d); }
    static void saveTranslationShortcut(const KeyboardShortcut &s, Preferences *d = nullptr) { save(HotkeyType::translation, s, d); }
    static void saveEnhancementShortcut(const KeyboardShortcut &s, Preferences *d = nullptr) { save(HotkeyType::textEnhancement, s, d); }
    static void saveAskAIShortcut(const KeyboardShortcut &s, Preferences *d = nullptr) { save(HotkeyType::askAI, s, d); }
    static void saveTTSShortcut(const KeyboardShortcut &s, Preferences *d = nullptr) { save(HotkeyType::textToSpeech, s, d); }
    static void saveTodoShortcut(const KeyboardShortcut &s, Preferences *d = nullptr) { save(HotkeyType::extractTodos, s, d); }
    static void saveSTTShortcut(const KeyboardShortcut &s, Preferences *d = nullptr) { save(HotkeyType::speechToText, s, d); }
    static void saveScreenshotAIShortcut(const KeyboardShortcut &s, Preferences *d = nullptr) { save(HotkeyType::screenshotAI, s, d); }
};

Q_DECLARE_METATYPE(KeyboardShortcut)
