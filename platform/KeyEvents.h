#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Synthetic key presses into whatever window has the keyboard focus.
class KeyEvents {
public:
    enum Modifier : int { Control = 0x1, Shift = 0x2 };

    virtual ~KeyEvents() = default;

    // The key code that types character (compared lower-cased) in the active layout, without
    // modifiers; nullopt when no key of the active layout types it.
    virtual std::optional<quint32> keyCodeForCharacter(const QString &character) = 0;
    // Binds a spare key code to character until restoreRemappedKeys(); nullopt when none is free.
    virtual std::optional<quint32> remapSpareKey(const QString &character) = 0;
    virtual void restoreRemappedKeys() = 0;

    // True while the user holds a modifier key (Shift, Control, Alt, Super...) down.
    virtual bool userModifiersHeld() = 0;
    // Posts releases for the modifier keys still down, so they do not leak into our chords.
    virtual void releaseUserModifiers() = 0;

    // Presses and releases keyCode with the given modifiers held. False when the press could not
    // be posted.
    virtual bool postKeyPress(quint32 keyCode, int modifiers) = 0;
};
