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
    // The key code of a key that types no character (X keysym: Insert, Delete); nullopt when no
    // key has it.
    virtual std::optional<quint32> keyCodeForKeysym(quint32 keysym) = 0;
    // For a layout that cannot type character: makes a key type it until restoreRemappedKeys()
    // and returns its code. positionCode is the key in the letter's usual position; applications
    // that match shortcuts by key position (browsers) need that key, others need the letter.
    // nullopt when no key could be made to type it.
    virtual std::optional<quint32> borrowKeyFor(const QString &character, quint32 positionCode) = 0;
    virtual void restoreRemappedKeys() = 0;

    // True while the user holds a modifier key (Shift, Control, Alt, Super...) down.
    virtual bool userModifiersHeld() = 0;
    // Posts releases for the modifier keys still down, so they do not leak into our chords.
    virtual void releaseUserModifiers() = 0;

    // Presses and releases keyCode with the given modifiers held. False when the press could not
    // be posted.
    virtual bool postKeyPress(quint32 keyCode, int modifiers) = 0;
};
